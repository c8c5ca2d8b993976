target_sources(kd_platform PRIVATE FontServices.cpp)
kd_tests(platform_tests kd_platform tests/FontServicesTest.cpp)
# The face tests read fonts with FreeType themselves, to check the engine's reading.
target_link_libraries(platform_tests PRIVATE PkgConfig::FREETYPE)

# fontconfig's answers for the standard faces, recorded at build time
# (detail/StandardFaces.h). The tool runs with an empty home and without the
# FONTCONFIG_* variables, so that it records the system's answers alone.
add_executable(kd_standard_faces tools/StandardFaces.cpp)
target_include_directories(kd_standard_faces PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kd_standard_faces PRIVATE PkgConfig::FONTCONFIG PkgConfig::FREETYPE)
set(_kd_faces_home ${CMAKE_CURRENT_BINARY_DIR}/standard-faces-home)
set(_kd_faces_inc ${CMAKE_CURRENT_BINARY_DIR}/generated/StandardFaces.inc)
file(MAKE_DIRECTORY ${_kd_faces_home} ${CMAKE_CURRENT_BINARY_DIR}/generated)
# It runs on every build, since fonts and fontconfig's setup change without the
# build knowing; it rewrites the record only when it changes.
add_custom_target(kd_standard_faces_record
  COMMAND ${CMAKE_COMMAND} -E env --unset=FONTCONFIG_FILE --unset=FONTCONFIG_PATH --unset=FONTCONFIG_SYSROOT
    --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME --unset=XDG_CACHE_HOME HOME=${_kd_faces_home}
    ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kd_standard_faces> ${_kd_faces_inc}
  BYPRODUCTS ${_kd_faces_inc}
  COMMENT "Recording fontconfig's answers for the standard faces"
  VERBATIM)
add_dependencies(kd_standard_faces_record kd_standard_faces)
add_dependencies(kd_platform kd_standard_faces_record)
target_sources(kd_platform PRIVATE ${_kd_faces_inc})
target_include_directories(kd_platform PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
