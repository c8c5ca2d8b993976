target_sources(kd_report PRIVATE KdBase.cpp KdBaseFonts.cpp KdBaseGraphics.cpp KdBaseText.cpp)
kd_tests(report_tests kd_report tests/KdBaseTest.cpp tests/KdBaseFontsTest.cpp tests/KdBaseGraphicsTest.cpp
         tests/KdBasePageRangeTest.cpp)
