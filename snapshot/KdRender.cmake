target_sources(kd_snapshot PRIVATE KdRenderBase.cpp)
# Until the converter joins (KdConverter.cpp defines RunKDConverter), a
# placeholder lets renderers link; rendering a stream then raises an error.
if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/KdConverter.cpp)
  target_sources(kd_snapshot PRIVATE KdConverterPending.cpp)
endif()
kd_tests(snapshot_tests kd_snapshot tests/KdRenderBaseTest.cpp)
