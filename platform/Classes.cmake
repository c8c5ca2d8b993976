target_sources(kd_platform PRIVATE Classes.cpp)
kd_tests(platform_tests kd_platform tests/ClassesTest.cpp)
