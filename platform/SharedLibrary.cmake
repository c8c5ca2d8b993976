target_sources(kd_platform PRIVATE SharedLibrary.cpp)
