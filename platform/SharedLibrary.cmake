target_sources(kd_platform PRIVATE SharedLibrary.cpp)
kd_tests(platform_tests kd_platform tests/SharedLibraryTest.cpp)
