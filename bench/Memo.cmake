find_package(benchmark REQUIRED)
add_executable(memo_bench memo_bench.cpp)
target_link_libraries(memo_bench PRIVATE kd_report benchmark::benchmark)
# The recording canvas of the report tests is the canvas laid out on.
target_include_directories(memo_bench PRIVATE ${CMAKE_SOURCE_DIR}/report/tests)
