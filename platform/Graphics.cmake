target_sources(kd_platform PRIVATE FontServices.cpp Graphics.cpp GraphicsCanvas.cpp GraphicsImages.cpp Character.cpp
                                   DateUtils.cpp)
