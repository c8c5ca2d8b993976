target_sources(kd_snapshot PRIVATE KdConverter.cpp KdConverterHandlers.cpp)

add_executable(snpdump tools/snpdump.cpp)
target_link_libraries(snpdump PRIVATE kd_snapshot)

kd_tests(snapshot_tests kd_snapshot tests/KdConverterTest.cpp tests/KdConverterStreams.cpp)
kd_fuzz(snp_fuzz kd_snapshot tests/SnpFuzz.cpp)
