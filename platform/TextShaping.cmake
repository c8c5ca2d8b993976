target_sources(kd_platform PRIVATE TextShaping.cpp)
kd_tests(platform_tests kd_platform tests/TextShapingTest.cpp)
# HarfBuzz and FriBidi are loaded when a line first needs them (TextShaping.cpp):
# the engine builds against their headers only.
kd_loaded_library(PkgConfig::HARFBUZZ PKG harfbuzz DEB libharfbuzz-dev RUNTIME libharfbuzz0b)
kd_loaded_library(PkgConfig::FRIBIDI PKG fribidi DEB libfribidi-dev RUNTIME libfribidi0)
kd_use_loaded_libraries(kd_platform PkgConfig::HARFBUZZ PkgConfig::FRIBIDI)
