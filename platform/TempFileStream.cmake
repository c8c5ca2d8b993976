target_sources(kd_platform PRIVATE TempFileStream.cpp)
