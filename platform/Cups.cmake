# The CUPS backend of the printing services. libcups is loaded when a CUPS
# destination can exist (detail/CupsLibrary.h), so the engine builds against its
# headers alone: programs that link the engine do not link libcups, and the
# runtime package depends on it instead.
kd_loaded_library(Cups::Cups PACKAGE Cups LIBS -lcups DEB libcups2-dev RUNTIME libcups2)
target_sources(kd_platform PRIVATE CupsPrinters.cpp)
kd_use_loaded_libraries(kd_platform Cups::Cups)
kd_tests(platform_tests kd_platform tests/CupsPrintersTest.cpp)
# The tests point libcups at a scheduler of their own.
target_link_libraries(platform_tests PRIVATE Cups::Cups)
