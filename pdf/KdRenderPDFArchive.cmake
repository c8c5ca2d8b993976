# Conformance levels (PDF/A), attachments and Factur-X invoices. The output
# intent's sRGB profile is made at build time with Little CMS; libxml2, which
# checks an invoice, is loaded when one is first attached; libmd gives the
# attachments' MD5 checksums.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
kd_loaded_library(PkgConfig::LIBXML2 PKG libxml-2.0 DEB libxml2-dev RUNTIME libxml2)
kd_use_loaded_libraries(kd_pdf PkgConfig::LIBXML2)
kd_pkg_check_modules(LIBMD libmd DEB libmd-dev)

add_executable(kd_srgb_profile tools/SrgbProfile.cpp)
target_link_libraries(kd_srgb_profile PRIVATE PkgConfig::LCMS2)
set(_kd_srgb_inc ${CMAKE_CURRENT_BINARY_DIR}/generated/SrgbProfile.inc)
add_custom_command(OUTPUT ${_kd_srgb_inc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:kd_srgb_profile> ${_kd_srgb_inc}
  DEPENDS kd_srgb_profile
  COMMENT "Making the sRGB output-intent profile with Little CMS"
  VERBATIM)
target_sources(kd_pdf PRIVATE KdRenderPDFArchive.cpp ${_kd_srgb_inc})
target_include_directories(kd_pdf PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(kd_pdf PRIVATE PkgConfig::LIBMD)
kd_tests(pdf_tests kd_pdf tests/KdRenderPDFArchiveTest.cpp)
target_compile_definitions(pdf_tests PRIVATE KD_CHECK_PDFA="${CMAKE_SOURCE_DIR}/tests/support/check-pdfa"
                                              KD_GUIDE_EXAMPLES="${CMAKE_SOURCE_DIR}/docs/examples")
