target_sources(kd_platform PRIVATE Jpeg.cpp)
kd_tests(platform_tests kd_platform tests/JpegTest.cpp)
kd_fuzz(jpeg_fuzz kd_platform tests/JpegFuzz.cpp)
