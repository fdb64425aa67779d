# Runs "PROGRAM bench" and compares the node count it prints with the
# expected one, the number in EXPECTED_FILE.
# Usage: cmake -DPROGRAM=<path> -DEXPECTED_FILE=<path> -P check_bench.cmake
file(STRINGS "${EXPECTED_FILE}" expected REGEX "^[0-9]+$" LIMIT_COUNT 1)
if(NOT expected)
  message(FATAL_ERROR "No node count in ${EXPECTED_FILE}")
endif()
execute_process(COMMAND "${PROGRAM}" bench OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} bench exited with ${status}:\n${err}")
endif()
if(NOT out MATCHES "Nodes searched  : ([0-9]+)")
  message(FATAL_ERROR "No node count in the output of ${PROGRAM} bench:\n${out}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL expected)
  message(FATAL_ERROR "Bench: ${CMAKE_MATCH_1}, expected ${expected} (${EXPECTED_FILE}). A change meant to alter "
                      "the search updates that file and ends its commit message with \"Bench: ${CMAKE_MATCH_1}\".")
endif()
message(STATUS "Bench: ${CMAKE_MATCH_1}")
