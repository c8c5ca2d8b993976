target_sources(kd_platform PRIVATE DateUtils.cpp)
kd_tests(platform_tests kd_platform tests/DateUtilsTest.cpp)
