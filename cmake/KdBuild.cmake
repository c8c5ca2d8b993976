# Helpers shared by the subsystem folders.
#
# Each subsystem folder keeps one library and one test executable. Sources join
# them through small fragment files (`*.cmake` beside the sources, one per
# engine unit and named after its header), so that work on one engine unit
# never has to edit another unit's list.

# Debian's multiarch library folder (lib/x86_64-linux-gnu) under any prefix,
# where GNUInstallDirs chooses it only for the prefix /usr; the loader searches
# it under /usr/local too. A build folder configured before this holds
# GNUInstallDirs' "lib" and is moved on too.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version
   AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)" FORCE)
endif()
include(GNUInstallDirs)

# The same commit gives the same libraries and tools in any folder: no source
# or build folder is written into them (debug information, __FILE__ in
# assertions), and archives carry no time stamps or owners.
# The build folder's map comes last, so that it wins for a build folder
# inside the source tree; the compiler's own folder (the build folder) is
# written too, without a trailing "/".
# The compiler's command line stays out of the debug information too.
# NOTE: ccache leaves the prefix maps out of its key, so an object cached
# under other maps could be handed back; the changed key of
# -gno-record-gcc-switches keeps those of earlier maps out.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.
  -gno-record-gcc-switches)
set(CMAKE_C_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_C_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")

# kd_library(<target> DEPS <libs...>) declares a subsystem library kd_<layer>,
# also known as Kalendo::<layer> in the tree and once installed. It is static
# unless BUILD_SHARED_LIBS is on.
#
# Its public headers are the `*.h` files directly in its folder. The layers
# above see them through a folder of links in the build tree that holds those
# headers only, so the library's `detail/` helpers and its tests' headers are
# out of their reach; the library's own sources and tests include from the
# folder itself. Installed, the same headers sit in include/kalendo/, the
# library is libkalendo-<layer> (with a soname when shared) and joins the CMake
# package (cmake/KdPackage.cmake).
function(kd_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REGEX REPLACE "^kd_" "" layer ${target})
  add_library(${target})
  add_library(Kalendo::${layer} ALIAS ${target})

  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(public ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${public})
  file(MAKE_DIRECTORY ${public})
  foreach(header IN LISTS headers)
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${header} ${public}/${name} SYMBOLIC)
  endforeach()

  target_include_directories(${target}
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    PUBLIC $<BUILD_INTERFACE:${public}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME kalendo-${layer}
    EXPORT_NAME ${layer}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})

  install(TARGETS ${target} EXPORT KalendoTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalendo COMPONENT development)
endfunction()

# kd_tests(<target> <library> <sources...>) adds sources to the subsystem's
# test executable, creating it on first use. The tests of a library may include
# its private `detail/` headers. Without BUILD_TESTING the executable is
# declared outside `all` and never built, so that what the folders add to it
# needs no condition.
function(kd_tests target lib)
  if(NOT BUILD_TESTING)
    if(NOT TARGET ${target})
      add_executable(${target} EXCLUDE_FROM_ALL)
    endif()
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  if(NOT TARGET ${target})
    add_executable(${target})
    target_link_libraries(${target} PRIVATE ${lib} kd_testsupport GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "KD_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      ENVIRONMENT_MODIFICATION "KD_PRINTING=set:none")
  endif()
  target_sources(${target} PRIVATE ${ARGN})
endfunction()

# kd_fuzz(<name> <library> <source> [CORPUS <dir>]) builds a fuzz target. With
# KD_LIBFUZZER it links libFuzzer; otherwise it links our own bounded driver,
# which replays the corpus and then mutates it for KD_FUZZ_SECONDS. Either way
# the target runs under ctest with the label "fuzz".
function(kd_fuzz name lib source)
  cmake_parse_arguments(ARG "" "CORPUS" "" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${lib})
  if(KD_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE kd_fuzzdriver)
  endif()
  if(ARG_CORPUS)
    set(corpus ${ARG_CORPUS})
  else()
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/${name})
  endif()
  if(NOT DEFINED ENV{KD_FUZZ_SECONDS})
    set(seconds 10)
  else()
    set(seconds $ENV{KD_FUZZ_SECONDS})
  endif()
  if(KD_LIBFUZZER)
    add_test(NAME fuzz.${name} COMMAND ${name} -max_total_time=${seconds} -rss_limit_mb=2048 ${corpus})
  else()
    add_test(NAME fuzz.${name} COMMAND ${name} --seconds=${seconds} ${corpus})
  endif()
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# Picks up the fragment files of the calling folder.
macro(kd_include_fragments)
  file(GLOB _kd_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _kd_fragments)
  foreach(_kd_fragment IN LISTS _kd_fragments)
    include(${_kd_fragment})
  endforeach()
endmacro()

# A library dependency of an engine library, found here and again by the users
# of an installed Kalendo: kd_find_package(<Package> ...) calls find_package,
# kd_pkg_check_modules(<PREFIX> <module> ...) calls pkg_check_modules with an
# imported target PkgConfig::<PREFIX>. DEB names the Debian package with the
# files to build against it, PC its pkg-config module, LIBS linker flags for
# the pkg-config file when there is no module.
function(kd_find_package package)
  cmake_parse_arguments(ARG "" "DEB;PC" "LIBS" ${ARGN})
  find_package(${package} REQUIRED)
  set_property(GLOBAL APPEND PROPERTY KD_CONFIG_DEPENDENCIES "find_dependency(${package})")
  kd_record_dependency("${ARG_DEB}" "${ARG_PC}" "${ARG_LIBS}")
endfunction()

function(kd_pkg_check_modules prefix module)
  cmake_parse_arguments(ARG "" "DEB" "" ${ARGN})
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
  set_property(GLOBAL APPEND PROPERTY KD_CONFIG_DEPENDENCIES
    "find_dependency(PkgConfig)\nif(NOT TARGET PkgConfig::${prefix})\n  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})\nendif()")
  kd_record_dependency("${ARG_DEB}" "${module}" "")
endfunction()

function(kd_record_dependency deb pc libs)
  if(deb)
    set_property(GLOBAL APPEND PROPERTY KD_DEB_DEPENDS ${deb})
  endif()
  if(pc)
    set_property(GLOBAL APPEND PROPERTY KD_PC_REQUIRES ${pc})
  endif()
  if(libs)
    set_property(GLOBAL APPEND PROPERTY KD_PC_LIBS ${libs})
  endif()
endfunction()

# A library the engine loads by name when first needed (SharedLibrary.h):
# kd_loaded_library(<imported target> PKG <pkg-config module> | PACKAGE
# <CMake package> [LIBS <linker flags for kalendo.pc>] DEB <dev package>
# RUNTIME <package>) finds it for its headers
# and records <package> for the Debian packages;
# kd_use_loaded_libraries(<target> <imported target>...) gives <target> their
# headers. With KD_LINK_LIBRARIES_DIRECTLY the library is linked instead and
# recorded like any other dependency, and the function tables point at the
# linked functions.
function(kd_loaded_library imported)
  cmake_parse_arguments(ARG "" "PKG;PACKAGE;DEB;RUNTIME" "LIBS" ${ARGN})
  string(REGEX REPLACE "^.*::" "" prefix ${imported})
  if(KD_LINK_LIBRARIES_DIRECTLY AND ARG_PKG)
    kd_pkg_check_modules(${prefix} ${ARG_PKG} DEB ${ARG_DEB})
  elseif(KD_LINK_LIBRARIES_DIRECTLY)
    kd_find_package(${ARG_PACKAGE} DEB ${ARG_DEB} LIBS ${ARG_LIBS})
  elseif(ARG_PKG)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARG_PKG})
  else()
    find_package(${ARG_PACKAGE} REQUIRED)
  endif()
  if(NOT KD_LINK_LIBRARIES_DIRECTLY)
    set_property(GLOBAL APPEND PROPERTY KD_DEB_RUNTIME_DEPENDS ${ARG_RUNTIME})
  endif()
endfunction()

function(kd_use_loaded_libraries target)
  foreach(imported IN LISTS ARGN)
    if(KD_LINK_LIBRARIES_DIRECTLY)
      target_link_libraries(${target} PRIVATE ${imported})
      target_compile_definitions(${target} PRIVATE KD_LINK_LIBRARIES_DIRECTLY)
    else()
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
endfunction()
