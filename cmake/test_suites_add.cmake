# Read by ctest (see test_suites.cmake): adds one test per suite of
# ${_program}, each running the program with --gtest_filter=SUITE.*.
if(NOT EXISTS "${_program}")
  add_test(NOT_BUILT "${_program}")
  return()
endif()

# The list is made again only when the program is newer than it.
if(NOT EXISTS "${_list}" OR "${_program}" IS_NEWER_THAN "${_list}")
  execute_process(COMMAND "${_program}" --gtest_list_tests
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${_program} --gtest_list_tests failed (${_rc}):\n${_out}\n${_err}")
  endif()
  file(WRITE "${_list}" "${_out}")
endif()
file(STRINGS "${_list}" _lines)

# Suite lines start in the first column and end with a dot (a typed or
# parameterised suite may carry a comment after it).
set(_suites "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND _suites "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(_suite IN LISTS _suites)
  add_test("${_suite}" "${_program}" "--gtest_filter=${_suite}.*" --gtest_brief=1)
  if(_properties)
    set_tests_properties("${_suite}" PROPERTIES ${_properties})
  endif()
endforeach()
