target_sources(kd_platform PRIVATE FontServices.cpp Graphics.cpp GraphicsCanvas.cpp GraphicsImages.cpp Character.cpp
                                   DateUtils.cpp)
kd_tests(platform_tests kd_platform tests/FontServicesTest.cpp tests/GraphicsTest.cpp tests/CharacterTest.cpp
         tests/DateUtilsTest.cpp)
kd_fuzz(graphics_fuzz kd_platform tests/GraphicsFuzz.cpp)
