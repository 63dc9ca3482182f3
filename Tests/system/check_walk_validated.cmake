# The whole watch built with the validated step detector on ten minutes of walking at 1.8 steps
# per second between half-minutes of rest: the summary names the detector and counts the steps
# within 5 %, and the console's last "DEBUG: STEP NUM" line reports the same count.
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO} --out ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE console)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wristsim exited with ${rc}")
endif()
file(READ ${OUT}/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON detector GET "${summary}" step_detector)
string(JSON steps_true GET "${summary}" steps_true)
string(JSON steps_counted GET "${summary}" steps_counted)
if(NOT halted STREQUAL "OFF" OR NOT detector STREQUAL "validated" OR NOT steps_true EQUAL 1080)
    message(FATAL_ERROR "unexpected summary:\n${summary}")
endif()
if(steps_counted LESS 1026 OR steps_counted GREATER 1134)
    message(FATAL_ERROR "counted ${steps_counted} of ${steps_true} steps")
endif()
string(REGEX MATCHALL "DEBUG: STEP NUM [0-9]+" lines "${console}")
list(GET lines -1 last)
if(NOT last STREQUAL "DEBUG: STEP NUM ${steps_counted}")
    message(FATAL_ERROR "the console's last count '${last}' is not the summary's ${steps_counted}")
endif()
