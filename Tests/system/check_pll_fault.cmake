# A PLL that never locks stops the watch in the clock configuration, before the calendar runs.
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO} --out ${OUT} RESULT_VARIABLE rc)
file(READ ${OUT}/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON reason GET "${summary}" halt_reason)
string(JSON ticks GET "${summary}" rtc_ticks)
if(NOT halted STREQUAL "ON" OR NOT reason MATCHES "SystemClock_Config" OR NOT ticks EQUAL 0)
    message(FATAL_ERROR "unexpected summary:\n${summary}")
endif()
