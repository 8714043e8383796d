# Sources of the current directory and its children, less those of any child
# directory that is a target of its own (has a CMakeLists.txt).
function(nimbo_own_sources out)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${ARGN})
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_l ${_lists})
    get_filename_component(_d ${_l} DIRECTORY)
    list(FILTER _all EXCLUDE REGEX "^${_d}/")
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# One library target per source directory. Sources are globbed so that adding a
# file needs no CMake edit; CONFIGURE_DEPENDS re-globs on every build.
function(nimbo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  nimbo_own_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    # The sanitizer build makes only what its test programs need, and
    # optimises the libraries a little, as the sanitizers' authors advise:
    # unoptimised, the tests spent most of their time in the sanitized
    # standard templates (a DOM test ran nine times as long).
    if(NIMBO_SANITIZE)
      set_property(TARGET ${name} PROPERTY EXCLUDE_FROM_ALL ON)
      target_compile_options(${name} PRIVATE -O1)
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One GoogleTest executable per test directory, every *.cpp below it.
function(nimbo_test name)
  if(NOT NIMBO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "CUSTOM_MAIN;NO_PCH;EACH_CASE" "" "DEPS" ${ARGN})
  nimbo_own_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} nimbo_testsupport GTest::gtest GTest::gmock)
  if(NIMBO_TEST_PCH_FLAGS AND NOT ARG_NO_PCH)
    target_compile_options(${name} PRIVATE ${NIMBO_TEST_PCH_FLAGS})
    add_dependencies(${name} nimbo_test_pch)
    set_source_files_properties(${_srcs} PROPERTIES OBJECT_DEPENDS ${NIMBO_TEST_PCH_FILE})
  endif()
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # One CTest test per suite of the program, `<name>.<Suite>`, so that CTest
  # runs a long program's suites side by side: as one test, a program of
  # nine cases of a minute each ran one case after another, up to its time
  # limit on a busy machine. Not one per case: starting a process for every
  # case (JavaScriptCore, EGL and fonts each time) cost four times the run of
  # the cases themselves. EACH_CASE makes one test per case,
  # `<name>.<Suite>.<Case>`, for programs whose cases each take minutes.
  # The cases are asked of the program once it is linked (listing them when
  # CTest starts would start every program once more in each run).
  set(_cases ${CMAKE_CURRENT_BINARY_DIR}/${name}.cases)
  add_custom_command(
    TARGET ${name}
    POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNIMBO_LIST_PROGRAM=$<TARGET_FILE:${name}> -DNIMBO_LIST_OUT=${_cases}
            -DNIMBO_LIST_WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/NimboTestParts.cmake
    VERBATIM)
  if(ARG_EACH_CASE)
    set(_each ON)
  else()
    set(_each OFF)
  endif()
  # Written when the build is generated, so that properties given by
  # nimbo_test_properties after this call reach every part.
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}.ctest.cmake)
  file(
    GENERATE
    OUTPUT ${_include}
    CONTENT
      "set(NIMBO_PART_NAME [==[${name}]==])
set(NIMBO_PART_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(NIMBO_PART_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(NIMBO_PART_CASES [==[${_cases}]==])
set(NIMBO_PART_EACH_CASE ${_each})
set(NIMBO_PART_PROPERTIES [==[$<TARGET_PROPERTY:${name},NIMBO_TEST_PROPERTIES>]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/NimboTestParts.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()

# CTest properties of every part of test program `name` (made by nimbo_test),
# as PROPERTY VALUE pairs; values are single words.
#   nimbo_test_properties(test_x PROCESSORS 2 COST 300)
function(nimbo_test_properties name)
  if(TARGET ${name})
    set_property(TARGET ${name} APPEND PROPERTY NIMBO_TEST_PROPERTIES ${ARGN})
  endif()
endfunction()

# One Google Benchmark executable per source file.
function(nimbo_bench name source)
  if(NOT NIMBO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A libFuzzer target, built only in the clang fuzz build (scripts/fuzz.sh).
function(nimbo_fuzz name source)
  if(NOT NIMBO_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# Paths of the build and source trees that a test or benchmark reads, as
# NAME VALUE pairs (generator expressions allowed). They are not compiled in:
# a path in a compile definition changes with the clone's folder and makes
# every fresh clone recompile those files. Each NAME becomes a call that reads
# the value at run time from the build's test-paths.txt (written by
# nimbo_write_test_paths), so the compiled code is the same in every folder.
function(nimbo_test_paths target)
  set(_args ${ARGN})
  set(_defs "")
  while(_args)
    list(POP_FRONT _args _name _value)
    set_property(GLOBAL APPEND PROPERTY NIMBO_TEST_PATHS "${_name}=${_value}")
    list(APPEND _defs "${_name}=::nimbotest::testPath(\"${_name}\")")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${_defs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -include support/TestPaths.h)
endfunction()

function(nimbo_write_test_paths)
  get_property(_pairs GLOBAL PROPERTY NIMBO_TEST_PATHS)
  list(REMOVE_DUPLICATES _pairs)
  set(_names "")
  foreach(_p ${_pairs})
    string(REGEX REPLACE "=.*" "" _n "${_p}")
    if(_n IN_LIST _names)
      message(FATAL_ERROR "test path ${_n} is given two different values")
    endif()
    list(APPEND _names ${_n})
  endforeach()
  list(JOIN _pairs "\n" _content)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-paths.txt CONTENT "${_content}\n")
endfunction()
