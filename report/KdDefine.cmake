target_sources(kd_report PRIVATE KdDefine.cpp)
kd_tests(report_tests kd_report tests/KdDefineTest.cpp)
