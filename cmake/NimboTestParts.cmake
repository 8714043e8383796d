# The parts of a test program that CTest runs side by side: one CTest test per
# GoogleTest suite, `<program>.<Suite>`, or per case, `<program>.<Suite>.<Case>`,
# for programs whose cases each take minutes.
#
# Two uses:
#  - after a test program is linked (cmake -P, NIMBO_LIST_PROGRAM and
#    NIMBO_LIST_OUT set): asks the program for its cases and writes them, one
#    `Suite.Case` a line, to the file CTest reads. The file is rewritten only
#    when the cases change.
#  - from the CTest file of the test's directory (NIMBO_PART_* set): adds the
#    program's parts from that file, each with the program's test properties.

# CTest and script mode start with no policies set.
cmake_policy(VERSION 3.20)

if(DEFINED NIMBO_LIST_PROGRAM)
  # Leak checking at the listing's end would only find the test framework's
  # own registrations.
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  execute_process(
    COMMAND "${NIMBO_LIST_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${NIMBO_LIST_WORKDIR}"
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${NIMBO_LIST_PROGRAM} --gtest_list_tests failed (${_rc}):\n${_out}\n${_err}")
  endif()
  # Suites are the lines "Suite." (a value-parameterised suite is "Prefix/Suite."),
  # their cases the indented lines below; "  # GetParam() = ..." notes are
  # dropped. The line the framework's main() prints first ends with no dot.
  string(REPLACE ";" "," _out "${_out}")
  string(REPLACE "\n" ";" _lines "${_out}")
  set(_suite "")
  set(_cases "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE " *#.*$" "" _line "${_line}")
    if(_line MATCHES "^([^ ]+)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
    elseif(NOT _suite STREQUAL "" AND _line MATCHES "^  ([^ ]+)$")
      string(APPEND _cases "${_suite}.${CMAKE_MATCH_1}\n")
    elseif(NOT _line MATCHES "^ *$")
      set(_suite "")
    endif()
  endforeach()
  set(_old "")
  if(EXISTS "${NIMBO_LIST_OUT}")
    file(READ "${NIMBO_LIST_OUT}" _old)
  endif()
  if(NOT _old STREQUAL _cases)
    file(WRITE "${NIMBO_LIST_OUT}" "${_cases}")
  endif()
  return()
endif()

# CTest side. A program not built yet shows as one failing test of its name.
if(NOT EXISTS "${NIMBO_PART_CASES}")
  add_test("${NIMBO_PART_NAME}_NOT_BUILT" "${NIMBO_PART_NAME}_NOT_BUILT")
  return()
endif()
file(STRINGS "${NIMBO_PART_CASES}" _cases)
set(_parts "")
foreach(_case IN LISTS _cases)
  string(REGEX MATCH "^[^.]+" _suite "${_case}")
  # A disabled case (or suite) stays out, as it does in a run of the program.
  if(_case MATCHES "(^|[./])DISABLED_")
    continue()
  endif()
  if(NIMBO_PART_EACH_CASE)
    set(_name "${NIMBO_PART_NAME}.${_case}")
    set(_filter "${_case}")
  else()
    set(_name "${NIMBO_PART_NAME}.${_suite}")
    set(_filter "${_suite}.*")
  endif()
  if(_name IN_LIST _parts)
    continue()
  endif()
  list(APPEND _parts "${_name}")
  add_test("${_name}" "${NIMBO_PART_PROGRAM}" "--gtest_filter=${_filter}")
  set_tests_properties("${_name}" PROPERTIES WORKING_DIRECTORY "${NIMBO_PART_WORKDIR}" TIMEOUT 600
                                             ${NIMBO_PART_PROPERTIES})
endforeach()
if(NOT _parts)
  # A program with no case runs once, as the framework runs it.
  add_test("${NIMBO_PART_NAME}" "${NIMBO_PART_PROGRAM}")
  set_tests_properties("${NIMBO_PART_NAME}" PROPERTIES WORKING_DIRECTORY "${NIMBO_PART_WORKDIR}" TIMEOUT 600
                                                      ${NIMBO_PART_PROPERTIES})
endif()
