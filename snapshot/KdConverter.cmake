target_sources(kd_snapshot PRIVATE KdConverter.cpp KdConverterHandlers.cpp)

kd_tests(snapshot_tests kd_snapshot tests/KdConverterTest.cpp tests/KdConverterStreams.cpp
         tests/KdConverterRoundTripTest.cpp tests/KdConverterDumpTest.cpp)
kd_fuzz(snp_fuzz kd_snapshot tests/SnpFuzz.cpp)
