# The CUPS backend of the printing services. libcups is loaded when a CUPS
# destination can exist (detail/CupsLibrary.h), so the engine builds against its
# headers alone: programs that link the engine do not link libcups, and the
# runtime package depends on it instead.
find_package(Cups REQUIRED)
target_sources(kd_platform PRIVATE CupsPrinters.cpp)
target_include_directories(kd_platform PRIVATE ${CUPS_INCLUDE_DIRS})
set_property(GLOBAL APPEND PROPERTY KD_DEB_RUNTIME_DEPENDS libcups2)
kd_tests(platform_tests kd_platform tests/CupsPrintersTest.cpp)
# The tests point libcups at a scheduler of their own.
target_link_libraries(platform_tests PRIVATE Cups::Cups)
