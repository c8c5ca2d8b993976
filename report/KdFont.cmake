target_sources(kd_report PRIVATE KdFont.cpp)
kd_tests(report_tests kd_report tests/KdFontTest.cpp)
