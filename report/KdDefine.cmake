target_sources(kd_report PRIVATE KdDefine.cpp KdMBCS.cpp KdDevice.cpp KdFont.cpp)
kd_tests(report_tests kd_report tests/KdDefineTest.cpp tests/KdDeviceTest.cpp tests/KdFontTest.cpp)
