target_sources(kd_platform PRIVATE Printers.cpp)
# The printing services' tests run against the fake spooler of the test support library.
kd_tests(platform_tests kd_platform tests/PrintersTest.cpp)
