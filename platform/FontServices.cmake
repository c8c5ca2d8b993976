target_sources(kd_platform PRIVATE FontServices.cpp)
kd_tests(platform_tests kd_platform tests/FontServicesTest.cpp)
# The face tests read fonts with FreeType themselves, to check the engine's reading.
target_link_libraries(platform_tests PRIVATE PkgConfig::FREETYPE)

# The standard faces' metrics (detail/StandardFaces.h) are data in the source
# tree, data/StandardFaces.inc. `cmake --build BUILD --target
# kd_standard_faces_update` records them again from the faces installed here
# (after a new release of the Liberation fonts), with an empty home and
# without the FONTCONFIG_* variables, so that fontconfig gives the system's
# answers alone.
add_executable(kd_standard_faces EXCLUDE_FROM_ALL tools/StandardFaces.cpp)
target_include_directories(kd_standard_faces PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kd_standard_faces PRIVATE kd_platform PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
set(_kd_faces_home ${CMAKE_CURRENT_BINARY_DIR}/standard-faces-home)
file(MAKE_DIRECTORY ${_kd_faces_home})
add_custom_target(kd_standard_faces_update
  COMMAND ${CMAKE_COMMAND} -E env --unset=FONTCONFIG_FILE --unset=FONTCONFIG_PATH --unset=FONTCONFIG_SYSROOT
    --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME --unset=XDG_CACHE_HOME HOME=${_kd_faces_home}
    ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kd_standard_faces> ${CMAKE_CURRENT_SOURCE_DIR}/data/StandardFaces.inc
  COMMENT "Recording the standard faces' metrics into the source tree"
  VERBATIM)
add_dependencies(kd_standard_faces_update kd_standard_faces)
