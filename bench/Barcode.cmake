# Time of barcodes in a report, paired with the same pages without (barcode_bench).
add_executable(barcode_bench barcode_bench.cpp)
target_link_libraries(barcode_bench PRIVATE kd_benchreport)
