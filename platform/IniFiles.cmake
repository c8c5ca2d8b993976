target_sources(kd_platform PRIVATE IniFiles.cpp)
kd_tests(platform_tests kd_platform tests/IniFilesTest.cpp)
kd_fuzz(ini_fuzz kd_platform tests/IniFilesFuzz.cpp)
