target_sources(kd_snapshot PRIVATE KdFiler.cpp KdFilerRecords.cpp KdLiveRender.cpp)
kd_tests(snapshot_tests kd_snapshot tests/KdFilerTest.cpp tests/KdLiveRenderTest.cpp)
