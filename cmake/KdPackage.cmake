# Installing and packaging: `cmake --install` lays out headers, libraries,
# tools with their manual pages, the CMake package (find_package(Kalendo)),
# kalendo.pc and the documentation; `cpack` makes Debian packages of the same
# files: kalendo (the tools), libkalendo-dev (headers, static libraries or the
# .so links, CMake package, pkg-config file, examples) and, when
# BUILD_SHARED_LIBS is on, libkalendo<major> (the shared libraries).
#
# What goes where is decided where it is built: kd_library installs a library
# and its public headers, kd_find_package / kd_pkg_check_modules record a
# library dependency for the CMake package, the pkg-config file and the
# development package. Included once, after every folder has been added.
include(CMakePackageConfigHelpers)

set(KD_PACKAGE_MAINTAINER "Kalendo developers <kalendo-devel@lists.example.org>" CACHE STRING
  "Maintainer named in the Debian packages and their changelog")
# The release's date, for the packages' changelog and the manual pages, so
# that they do not change with the day they are built.
set(KD_RELEASE_EPOCH 1797552000)
set(KD_DEB_VERSION ${PROJECT_VERSION}-1)
set(KD_LIB_PACKAGE libkalendo${PROJECT_VERSION_MAJOR})
set(KD_PACKED_TARGETS)

# The command-line tools that are installed when they are built, with their
# one-line descriptions, and their manual pages made from --help and --version
# when help2man is there.
set(KD_INSTALLED_TOOLS
  "snp2pdf|convert a report snapshot into a PDF file"
  "snpdump|list a report snapshot record by record"
  "memo2pdf|print a text or RTF file into a PDF file"
  "snpprint|print a report snapshot on a printer"
  "pdfwerk-samples|write the Pdfwerk sample documents as PDF files"
  "snp2png|draw the pages of a report snapshot as PNG or SVG pictures")
find_program(KD_HELP2MAN help2man)
if(NOT KD_HELP2MAN)
  message(STATUS "help2man not found: the tools are installed without manual pages")
endif()
foreach(entry IN LISTS KD_INSTALLED_TOOLS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 tool)
  list(GET entry 1 summary)
  if(NOT TARGET ${tool})
    continue()
  endif()
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  list(APPEND KD_PACKED_TARGETS ${tool})
  if(KD_HELP2MAN)
    set(page ${CMAKE_BINARY_DIR}/man/${tool}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KD_RELEASE_EPOCH} LC_ALL=C.UTF-8 KD_PRINTING=none
        ${KD_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
        --output=${CMAKE_BINARY_DIR}/man/${tool}.1 $<TARGET_FILE:${tool}>
      COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${tool}.1
      DEPENDS ${tool}
      COMMENT "Manual page of ${tool}"
      VERBATIM)
    add_custom_target(${tool}_manpage ALL DEPENDS ${page})
    list(APPEND KD_PACKED_TARGETS ${tool}_manpage)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  endif()
endforeach()
foreach(layer platform report snapshot pdf)
  list(APPEND KD_PACKED_TARGETS kd_${layer})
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

# Documentation: each package's copyright and Debian changelog, the README and
# guide with the tools, the examples with the development files.
execute_process(COMMAND date -u -R -d @${KD_RELEASE_EPOCH} OUTPUT_VARIABLE KD_RELEASE_DATE
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian/changelog COMMAND_ERROR_IS_FATAL ANY)
set(doc_root ${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(doc_packages kalendo runtime libkalendo-dev development)
if(BUILD_SHARED_LIBS)
  list(APPEND doc_packages ${KD_LIB_PACKAGE} libraries)
endif()
while(doc_packages)
  list(POP_FRONT doc_packages package component)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${doc_root}/${package} COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${doc_root}/${package}
    RENAME changelog.Debian.gz COMPONENT ${component})
endwhile()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/guide.md DESTINATION ${doc_root}/kalendo
  COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/pictures DESTINATION ${doc_root}/kalendo COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${doc_root}/libkalendo-dev/examples
  COMPONENT development)

# Debian packages. `cpack` builds what they hold and nothing else (not the
# tests): installing does not build `all`, the packing step builds
# kd_packed first.
# `cmake --install` and the install target install what was built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(kd_packed DEPENDS ${KD_PACKED_TARGETS})
set(CPACK_INSTALL_COMMANDS "${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target kd_packed")

# The libraries the engine loads when first needed, which no scan of the
# binaries finds: each at the version the engine was built against, as its
# package's shlibs file states it.
get_property(deb_runtime GLOBAL PROPERTY KD_DEB_RUNTIME_DEPENDS)
set(deb_loaded)
foreach(package IN LISTS deb_runtime)
  execute_process(COMMAND dpkg-query --control-show ${package} shlibs
    OUTPUT_VARIABLE shlibs RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "[^\\n ]+ [^\\n ]+ (${package} \\([^)]*\\))" line "${shlibs}")
  if(NOT failed AND CMAKE_MATCH_1)
    list(APPEND deb_loaded "${CMAKE_MATCH_1}")
    continue()
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  if(failed OR NOT version)
    list(APPEND deb_loaded ${package})
  else()
    list(APPEND deb_loaded "${package} (>= ${version})")
  endif()
endforeach()
list(JOIN deb_loaded ", " deb_loaded)
# The development packages of the libraries a user's program links with the
# engine's.
get_property(deb_depends GLOBAL PROPERTY KD_DEB_DEPENDS)
list(JOIN deb_depends ", " deb_depends)

set(CPACK_PACKAGE_NAME kalendo)
set(CPACK_PACKAGE_VENDOR "Kalendo")
set(CPACK_PACKAGE_CONTACT "${KD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "code-driven report engine writing report snapshots and PDF")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kalendo)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION text)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-liberation2")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "code-driven report engine: command-line tools
 Kalendo draws reports by code, records them as report snapshots and renders
 them as PDF. This package holds its tools:
  snp2pdf          converts a report snapshot into a PDF file;
  snpdump          lists a report snapshot record by record;
  memo2pdf         prints a text or RTF file into a PDF file;
  snpprint         prints a report snapshot on a printer;
  pdfwerk-samples  writes the Pdfwerk sample documents as PDF files.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkalendo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "code-driven report engine: development files
 Kalendo draws reports by code, records them as report snapshots and renders
 them as PDF. This package holds the headers, the libraries, the CMake package
 (find_package(Kalendo)), the pkg-config file kalendo.pc and an example.")

if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENTS_ALL libraries runtime development)
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${KD_LIB_PACKAGE})
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_DEPENDS "${deb_loaded}")
  # ldconfig runs through dpkg's trigger, once for all packages installed
  # together. CMake 3.25's CPack also writes maintainer scripts that call it
  # unless the control files name scripts of their own; naming ones that do
  # not exist leaves the package without any (CPack warns "Adding file to
  # tar" for each).
  set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/none/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/none/postrm)
  set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION "code-driven report engine: shared libraries
 Kalendo draws reports by code, records them as report snapshots and renders
 them as PDF. This package holds the engine's shared libraries.")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${KD_LIB_PACKAGE} (= ${KD_DEB_VERSION})")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KD_LIB_PACKAGE} (= ${KD_DEB_VERSION})")
  # The tools find the libraries of their own package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform ${CMAKE_BINARY_DIR}/report
    ${CMAKE_BINARY_DIR}/snapshot ${CMAKE_BINARY_DIR}/pdf)
else()
  # A program linking the static libraries loads the same libraries when
  # first needed.
  set(CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${deb_loaded}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${deb_loaded}")
endif()
if(deb_depends)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", ${deb_depends}")
endif()
string(REGEX REPLACE "^, " "" CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS}")
include(CPack)
