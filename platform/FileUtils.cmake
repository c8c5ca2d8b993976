target_sources(kd_platform PRIVATE FileUtils.cpp)
kd_tests(platform_tests kd_platform tests/FileUtilsTest.cpp)
