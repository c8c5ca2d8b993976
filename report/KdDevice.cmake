target_sources(kd_report PRIVATE KdDevice.cpp)
kd_tests(report_tests kd_report tests/KdDeviceTest.cpp)
