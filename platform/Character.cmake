target_sources(kd_platform PRIVATE Character.cpp)
kd_tests(platform_tests kd_platform tests/CharacterTest.cpp)
