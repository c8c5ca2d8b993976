target_sources(kd_platform PRIVATE SysUtils.cpp)
kd_tests(platform_tests kd_platform tests/SysUtilsTest.cpp)
