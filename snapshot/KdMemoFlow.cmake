kd_tests(snapshot_tests kd_snapshot tests/KdMemoFlowTest.cpp)
