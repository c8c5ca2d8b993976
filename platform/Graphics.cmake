target_sources(kd_platform PRIVATE Graphics.cpp GraphicsCanvas.cpp GraphicsImages.cpp)
kd_tests(platform_tests kd_platform tests/GraphicsTest.cpp)
kd_fuzz(graphics_fuzz kd_platform tests/GraphicsFuzz.cpp)
