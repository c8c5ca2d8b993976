target_sources(kd_platform PRIVATE Colors.cpp)
