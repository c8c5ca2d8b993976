# The benchmark report (report_bench), its output check and the micro-benchmarks.
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# zlib's header only: the Z runs load the library (BenchReport.cpp).
add_library(kd_benchreport STATIC BenchReport.cpp)
target_include_directories(kd_benchreport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(kd_benchreport PRIVATE ${ZLIB_INCLUDE_DIRS})
target_link_libraries(kd_benchreport PUBLIC kd_pdf)

add_executable(report_bench report_bench.cpp)
target_link_libraries(report_bench PRIVATE kd_benchreport Threads::Threads)

# The output of a short run must be a sound PDF with the workload on every page;
# checked with qpdf and poppler's tools (skipped where they are not installed).
# Twelve pages make a snapshot of several windows of the streaming mode's file.
foreach(flags IN ITEMS - z zf zp s zs l zsl zlp a zsa)
  add_test(NAME bench.report_output.${flags}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-report-output $<TARGET_FILE:report_bench> 12 ${flags}
      ${CMAKE_CURRENT_BINARY_DIR}/check-${flags})
  set_tests_properties(bench.report_output.${flags} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

find_package(benchmark REQUIRED)
add_executable(micro_bench micro_bench.cpp)
target_link_libraries(micro_bench PRIVATE kd_benchreport benchmark::benchmark)
