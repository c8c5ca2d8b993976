target_sources(kd_snapshot PRIVATE KdRenderBase.cpp)
kd_tests(snapshot_tests kd_snapshot tests/KdRenderBaseTest.cpp)
