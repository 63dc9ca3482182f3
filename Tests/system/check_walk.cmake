# Ten minutes of walking at 1.8 steps per second: the watch counts steps, the console's
# "DEBUG: STEP NUM" lines report them, and the summary sets them against the walker's truth.
#   MIN_COUNTED, MAX_COUNTED  the counts the detector built in must stay within
#   DETECTOR                  if set, the detector the summary must name
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO} --out ${OUT}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wristsim exited with ${rc}")
endif()
file(READ ${OUT}/console.txt console)
file(READ ${OUT}/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON steps_true GET "${summary}" steps_true)
string(JSON steps_counted GET "${summary}" steps_counted)
string(JSON detector GET "${summary}" step_detector)
if(NOT halted STREQUAL "OFF" OR NOT steps_true EQUAL 1080 OR
   (DEFINED DETECTOR AND NOT detector STREQUAL DETECTOR))
    message(FATAL_ERROR "unexpected summary:\n${summary}")
endif()
if(steps_counted LESS MIN_COUNTED OR steps_counted GREATER MAX_COUNTED)
    message(FATAL_ERROR "counted ${steps_counted} of ${steps_true} steps")
endif()
string(REGEX MATCHALL "DEBUG: STEP NUM [0-9]+" lines "${console}")
list(GET lines -1 last)
if(NOT last STREQUAL "DEBUG: STEP NUM ${steps_counted}")
    message(FATAL_ERROR "the console's last count '${last}' is not the summary's ${steps_counted}")
endif()
