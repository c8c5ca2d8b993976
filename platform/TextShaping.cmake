target_sources(kd_platform PRIVATE TextShaping.cpp)
kd_tests(platform_tests kd_platform tests/TextShapingTest.cpp)
# HarfBuzz and FriBidi are loaded when a line first needs them (TextShaping.cpp):
# the engine builds against their headers only.
pkg_check_modules(HARFBUZZ REQUIRED harfbuzz)
pkg_check_modules(FRIBIDI REQUIRED fribidi)
target_include_directories(kd_platform PRIVATE ${HARFBUZZ_INCLUDE_DIRS} ${FRIBIDI_INCLUDE_DIRS})
set_property(GLOBAL APPEND PROPERTY KD_DEB_RUNTIME_DEPENDS libharfbuzz0b libfribidi0)
