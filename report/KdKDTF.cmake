target_sources(kd_report PRIVATE KdKDTF.cpp KdKDTFRtf.cpp KdKDTFCanvas.cpp)
kd_tests(report_tests kd_report tests/KdKDTFTest.cpp tests/KdKDTFRtfTest.cpp tests/KdKDTFCanvasTest.cpp
         tests/KdBaseTextTest.cpp)
kd_fuzz(kdtf_codes_fuzz kd_report tests/KdKDTFCodesFuzz.cpp)
kd_fuzz(kdtf_rtf_fuzz kd_report tests/KdKDTFRtfFuzz.cpp)
