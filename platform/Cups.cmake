# The CUPS backend of the printing services.
kd_find_package(Cups DEB libcups2-dev LIBS -lcups)
target_sources(kd_platform PRIVATE CupsPrinters.cpp)
target_link_libraries(kd_platform PRIVATE Cups::Cups)
kd_tests(platform_tests kd_platform tests/CupsPrintersTest.cpp)
