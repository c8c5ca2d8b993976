target_sources(kd_platform PRIVATE SysUtils.cpp Classes.cpp Colors.cpp TempFileStream.cpp)
kd_tests(platform_tests kd_platform tests/SysUtilsTest.cpp tests/ClassesTest.cpp)
