target_sources(kd_report PRIVATE KdPrinter.cpp)
kd_tests(report_tests kd_report tests/KdPrinterTest.cpp)
kd_tests(report_printer_tests kd_report tests/KdBasePrinterTest.cpp)
