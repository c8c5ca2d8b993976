target_sources(kd_report PRIVATE KdMemo.cpp)
kd_tests(report_tests kd_report tests/KdMemoTest.cpp)
kd_fuzz(memo_fuzz kd_report tests/KdMemoFuzz.cpp CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/memo_fuzz)
kd_fuzz(text_file_fuzz kd_report tests/KdMemoTextFileFuzz.cpp)
