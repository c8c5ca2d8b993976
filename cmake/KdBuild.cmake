# Helpers shared by the subsystem folders.
#
# Each subsystem folder keeps one library and one test executable. Sources join
# them through small fragment files (`*.cmake` beside the sources), so that work
# on one engine unit never has to edit another unit's list.

# kd_library(<target> DEPS <libs...>) declares a subsystem library; its public
# include directory is its own folder only.
function(kd_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(${target} STATIC)
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# kd_tests(<target> <library> <sources...>) adds sources to the subsystem's
# test executable, creating it on first use.
function(kd_tests target lib)
  if(NOT TARGET ${target})
    add_executable(${target})
    target_link_libraries(${target} PRIVATE ${lib} kd_testsupport GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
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

# A subsystem whose units have not joined yet still yields a valid library.
function(kd_finish_library target)
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// no units yet\n")
    target_sources(${target} PRIVATE ${stub})
  endif()
endfunction()
