target_sources(kd_platform PRIVATE FontServices.cpp Graphics.cpp)
