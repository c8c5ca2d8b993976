target_sources(kd_platform PRIVATE FileUtils.cpp Jpeg.cpp)
kd_tests(platform_tests kd_platform tests/FileUtilsTest.cpp tests/JpegTest.cpp)
kd_fuzz(jpeg_fuzz kd_platform tests/JpegFuzz.cpp)
