# Installing and packaging: `cmake --install` lays out headers, libraries,
# tools, the CMake package (find_package(Kalendo)) and kalendo.pc; `cpack -G DEB`
# makes two Debian packages of the same files: kalendo (the tools, and the
# shared libraries when BUILD_SHARED_LIBS is on) and libkalendo-dev (headers,
# static libraries or the .so links, CMake package, pkg-config file).
#
# What goes where is decided where it is built: kd_library installs a library
# and its public headers, kd_find_package / kd_pkg_check_modules record a
# library dependency for the CMake package, the pkg-config file and the
# development package. Included once, after every folder has been added.
include(CMakePackageConfigHelpers)

# The command-line tools that are installed when they are built.
set(KD_INSTALLED_TOOLS snp2pdf snpdump memo2pdf snpprint pdfwerk-samples)
foreach(tool IN LISTS KD_INSTALLED_TOOLS)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  endif()
endforeach()

# The CMake package.
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kalendo)
install(EXPORT KalendoTargets NAMESPACE Kalendo:: DESTINATION ${cmake_dir} COMPONENT development)
get_property(dependencies GLOBAL PROPERTY KD_CONFIG_DEPENDENCIES)
list(JOIN dependencies "\n" KD_CONFIG_DEPENDENCIES)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KalendoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KalendoConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KalendoConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KalendoConfig.cmake ${CMAKE_BINARY_DIR}/KalendoConfigVersion.cmake
  DESTINATION ${cmake_dir} COMPONENT development)

# The pkg-config file, relocatable like the CMake package. A static library's
# users link its dependencies too, so they are plain requirements then.
get_property(pc_requires GLOBAL PROPERTY KD_PC_REQUIRES)
get_property(pc_libs GLOBAL PROPERTY KD_PC_LIBS)
list(JOIN pc_requires " " pc_requires)
list(JOIN pc_libs " " pc_libs)
if(BUILD_SHARED_LIBS)
  set(KD_PC_LINK_LINES "Requires.private: ${pc_requires}\nLibs: -L\${libdir} -lkalendo-pdf -lkalendo-snapshot -lkalendo-report -lkalendo-platform\nLibs.private: ${pc_libs}")
else()
  set(KD_PC_LINK_LINES "Requires: ${pc_requires}\nLibs: -L\${libdir} -lkalendo-pdf -lkalendo-snapshot -lkalendo-report -lkalendo-platform ${pc_libs}")
endif()
file(RELATIVE_PATH KD_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KD_PC_TO_PREFIX "${KD_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kalendo.pc.in ${CMAKE_BINARY_DIR}/kalendo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kalendo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Debian packages.
# The development packages of the libraries a user's program links with the
# engine's; the libraries the engine loads when first needed are not among them.
get_property(deb_depends GLOBAL PROPERTY KD_DEB_DEPENDS)
list(PREPEND deb_depends "kalendo (= ${PROJECT_VERSION})")
list(JOIN deb_depends ", " deb_depends)
set(CPACK_PACKAGE_NAME kalendo)
set(CPACK_PACKAGE_VENDOR "Kalendo")
set(CPACK_PACKAGE_CONTACT "Kalendo developers <kalendo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "code-driven report engine writing report snapshots and PDF")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kalendo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION text)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Libraries loaded at run time, which the shared-library scan cannot see.
get_property(deb_runtime_depends GLOBAL PROPERTY KD_DEB_RUNTIME_DEPENDS)
list(JOIN deb_runtime_depends ", " deb_runtime_depends)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${deb_runtime_depends}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Kalendo report engine: tools\n snp2pdf renders a report snapshot into a PDF file, snpdump lists one record\n by record.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkalendo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${deb_depends}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Kalendo report engine: development files\n Headers, libraries, the CMake package (find_package(Kalendo)) and the\n pkg-config file kalendo.pc.")
if(BUILD_SHARED_LIBS)
  # The tools find the libraries of their own package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform ${CMAKE_BINARY_DIR}/report
    ${CMAKE_BINARY_DIR}/snapshot ${CMAKE_BINARY_DIR}/pdf)
endif()
include(CPack)
