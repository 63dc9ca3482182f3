# Ten minutes of walking at 1.8 steps per second: the watch counts steps, the console's
# "DEBUG: STEP NUM" lines report them, and the summary sets them against the walker's truth.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO} --out ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE console)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wristsim exited with ${rc}")
endif()
file(READ ${OUT}/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON steps_true GET "${summary}" steps_true)
string(JSON steps_counted GET "${summary}" steps_counted)
if(NOT halted STREQUAL "OFF" OR NOT steps_true EQUAL 1080)
    message(FATAL_ERROR "unexpected summary:\n${summary}")
endif()
# The detector may miss steps, but a walk of 1080 steps must show most of them and no more
# than the walker made.
if(steps_counted LESS 540 OR steps_counted GREATER 1080)
    message(FATAL_ERROR "counted ${steps_counted} of ${steps_true} steps")
endif()
string(REGEX MATCHALL "DEBUG: STEP NUM [0-9]+" lines "${console}")
list(GET lines -1 last)
if(NOT last STREQUAL "DEBUG: STEP NUM ${steps_counted}")
    message(FATAL_ERROR "the console's last count '${last}' is not the summary's ${steps_counted}")
endif()
