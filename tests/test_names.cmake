# Fails when a test's name as ctest lists it holds the raw bytes of a case: such a name changes
# with every link and says nothing when the test fails. A case prints itself through a PrintTo
# beside its type.
execute_process(COMMAND "${CTEST}" -N WORKING_DIRECTORY "${BUILD_DIR}" OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" raw "${listed}")
if(raw)
  list(JOIN raw "\n" lines)
  message(FATAL_ERROR "tests named by their cases' bytes:\n${lines}")
endif()
string(REGEX MATCH "Total Tests: [0-9]+" total "${listed}")
message(STATUS "every test named readably (${total})")
