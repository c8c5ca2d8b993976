target_sources(kd_snapshot PRIVATE KdConverter.cpp KdConverterHandlers.cpp)

# snpdump FILE lists a snapshot stream record by record.
add_executable(snpdump tools/snpdump.cpp)
target_link_libraries(snpdump PRIVATE kd_snapshot)

kd_tests(snapshot_tests kd_snapshot tests/KdConverterTest.cpp tests/KdConverterStreams.cpp
         tests/KdConverterRoundTripTest.cpp tests/KdConverterDumpTest.cpp)
target_compile_definitions(snapshot_tests PRIVATE KD_SNPDUMP="$<TARGET_FILE:snpdump>")
add_dependencies(snapshot_tests snpdump)
kd_fuzz(snp_fuzz kd_snapshot tests/SnpFuzz.cpp)
