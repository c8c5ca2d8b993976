target_sources(kd_snapshot PRIVATE KdFiler.cpp KdFilerRecords.cpp)
kd_tests(snapshot_tests kd_snapshot tests/KdFilerTest.cpp)
