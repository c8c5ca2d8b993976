# The CUPS backend of the printing services.
find_package(Cups REQUIRED)
target_sources(kd_platform PRIVATE CupsPrinters.cpp)
target_link_libraries(kd_platform PRIVATE Cups::Cups)
kd_tests(platform_tests kd_platform tests/CupsPrintersTest.cpp)
