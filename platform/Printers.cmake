target_sources(kd_platform PRIVATE FileUtils.cpp Jpeg.cpp Printers.cpp FakeSpooler.cpp)
kd_tests(platform_tests kd_platform tests/FileUtilsTest.cpp tests/JpegTest.cpp tests/PrintersTest.cpp)
kd_fuzz(jpeg_fuzz kd_platform tests/JpegFuzz.cpp)
