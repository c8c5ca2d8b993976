# Printing: the renderer that prints and the snpprint tool.
target_sources(kd_pdf PRIVATE KdPrintPDF.cpp)

# An executable of its own: the process-wide printer device must be made on
# the test scheduler's CUPS backend, which no other test may see.
find_package(Cups REQUIRED)
kd_tests(print_tests kd_pdf tests/KdPrintPDFTest.cpp)
target_link_libraries(print_tests PRIVATE Cups::Cups)

# snpprint [--printer NAME] [--pages SEL] [--copies N] [job options] IN.snp, or --list
add_executable(snpprint tools/snpprint.cpp)
target_link_libraries(snpprint PRIVATE kd_pdf)
target_compile_definitions(snpprint PRIVATE KD_VERSION="${PROJECT_VERSION}")
add_dependencies(print_tests snpprint)
target_compile_definitions(print_tests PRIVATE KD_SNPPRINT="$<TARGET_FILE:snpprint>"
                                               KD_CUPS_TEST_SERVER="${PROJECT_SOURCE_DIR}/scripts/cups-test-server")
