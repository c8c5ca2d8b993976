target_sources(kd_report PRIVATE KdDefine.cpp KdMBCS.cpp KdDevice.cpp KdFont.cpp)
