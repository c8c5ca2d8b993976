# snpdump FILE lists a snapshot stream record by record; the converter's dump
# tests run it.
add_executable(snpdump tools/snpdump.cpp)
target_link_libraries(snpdump PRIVATE kd_snapshot)
target_compile_definitions(snapshot_tests PRIVATE KD_SNPDUMP="$<TARGET_FILE:snpdump>")
add_dependencies(snapshot_tests snpdump)
