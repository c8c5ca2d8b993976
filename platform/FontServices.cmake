target_sources(kd_platform PRIVATE FontServices.cpp)
kd_tests(platform_tests kd_platform tests/FontServicesTest.cpp)
