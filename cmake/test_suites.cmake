# One ctest entry per GoogleTest suite of a test program: the program starts
# once per suite, not once per test (a sanitizer build takes most of a second
# to start). The entries carry the suite's name (ctest -R DownloadEngine), and
# the program prints the failing test's own name.
#
#   brevlin_test_suites(TARGET [PROPERTIES name value ...])
#
# The suites are listed when ctest starts (the program is asked with
# --gtest_list_tests, once per build of it), so a new suite needs no
# reconfigure.
function(brevlin_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "" "" "PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  string(CONCAT content
    "set(_program \"$<TARGET_FILE:${target}>\")\n"
    "set(_list \"${base}_list.txt\")\n"
    "set(_properties [==[${_arg_PROPERTIES}]==])\n"
    "include(\"${CMAKE_SOURCE_DIR}/cmake/test_suites_add.cmake\")\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
