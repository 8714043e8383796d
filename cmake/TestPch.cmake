# One precompiled header for every test unit: GoogleTest, nlohmann::json and
# the standard headers make up most of a test unit's compile when parsed
# again in each of them.
#
# It is built here rather than with target_precompile_headers: CMake names
# its header and precompiled file by absolute paths inside -Xclang
# arguments, which the compiler cache cannot make relative, so a fresh clone
# in another folder would miss the cache for every test unit. This build
# gives the compiler relative paths only, and turns off the compiler's check
# of the files the header was made from: the cache may hand a new clone the
# header made in another folder, with the same content but that folder's
# paths in it, and the cache key and Ninja's dependencies already cover what
# that check would.
option(NIMBO_TEST_PCH "Precompile the headers every test unit parses (clang)" ON)
set(NIMBO_TEST_PCH_FLAGS "")
if(NIMBO_TEST_PCH AND NIMBO_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_header tests/support/TestPch.h)
  set(_pch tests/support/TestPch.h.pch)
  file(RELATIVE_PATH _source ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/${_header})
  # The flags every test unit is compiled with: a precompiled header only
  # serves units whose language options match its own.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  separate_arguments(_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}}")
  get_directory_property(_options COMPILE_OPTIONS)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/${_pch}
    COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${_flags} ${_options} -Xclang -fno-pch-timestamp
            -Xclang -fmodules-embed-all-files
            -std=c++20 -pthread -DGTEST_HAS_PTHREAD=1 -x c++-header -Xclang -emit-pch
            -MD -MT ${_pch} -MF ${_pch}.d -o ${_pch} -c ${_source}
    DEPFILE ${PROJECT_BINARY_DIR}/${_pch}.d
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Precompiling the test units' common headers"
    VERBATIM)
  add_custom_target(nimbo_test_pch DEPENDS ${PROJECT_BINARY_DIR}/${_pch})
  set(NIMBO_TEST_PCH_FILE ${PROJECT_BINARY_DIR}/${_pch})
  set(NIMBO_TEST_PCH_FLAGS -pthread -include-pch ${_pch} -Xclang -fno-validate-pch)
endif()
