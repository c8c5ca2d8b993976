target_sources(kd_report PRIVATE KdMBCS.cpp)
