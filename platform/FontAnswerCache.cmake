target_sources(kd_platform PRIVATE FontAnswerCache.cpp)
