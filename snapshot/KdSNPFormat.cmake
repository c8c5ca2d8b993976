target_sources(kd_snapshot PRIVATE KdSNPFormat.cpp)
kd_tests(snapshot_tests kd_snapshot tests/KdSNPFormatTest.cpp)
