# 65 s of virtual time from the start-up calendar: the watch runs on, the calendar has moved 65
# seconds and each of them delivered one alarm tick; the console reports no error. Standard
# output is the report alone; with --console the console comes first, as console.txt has it.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
execute_process(COMMAND ${WRISTSIM} --duration 65s --out ${OUT} --console
                RESULT_VARIABLE rc OUTPUT_VARIABLE printed)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wristsim exited with ${rc}")
endif()
file(READ ${OUT}/summary.json summary)
string(JSON halted GET "${summary}" halted)
string(JSON rtc GET "${summary}" rtc)
string(JSON ticks GET "${summary}" rtc_ticks)
string(JSON seconds GET "${summary}" virtual_seconds)
if(NOT halted STREQUAL "OFF" OR NOT rtc STREQUAL "24-05-21 14:41:25" OR NOT ticks EQUAL 65)
    message(FATAL_ERROR "unexpected summary:\n${summary}")
endif()
if(seconds LESS 65)
    message(FATAL_ERROR "ran only ${seconds} s")
endif()
file(READ ${OUT}/console.txt console_file)
string(LENGTH "${console_file}" console_length)
string(SUBSTRING "${printed}" 0 ${console_length} console)
string(SUBSTRING "${printed}" ${console_length} -1 report)
if(console_length EQUAL 0 OR NOT console_file STREQUAL console)
    message(FATAL_ERROR "console.txt differs from the printed console")
endif()
if(NOT report MATCHES "^wristsim: 1m05s of virtual time in ")
    message(FATAL_ERROR "no report after the console:\n${report}")
endif()
execute_process(COMMAND ${WRISTSIM} --duration 65s --out ${OUT}/quiet
                RESULT_VARIABLE rc OUTPUT_VARIABLE quiet_report)
file(READ ${OUT}/quiet/console.txt quiet_console)
if(NOT rc EQUAL 0 OR NOT quiet_report MATCHES "^wristsim: 1m05s of virtual time in "
   OR quiet_report MATCHES "DEBUG:" OR NOT quiet_console STREQUAL console_file)
    message(FATAL_ERROR "without --console, standard output is the report:\n${quiet_report}")
endif()
string(REGEX MATCH "(^|\n)ERROR: " error_line "${console_file}")
if(error_line)
    message(FATAL_ERROR "console reports an error:\n${console_file}")
endif()
# A run paced to real time for a peer says so in its report, with the speed it reached.
execute_process(COMMAND ${WRISTSIM} --duration 5s --out ${OUT}/paced --pty --speed 1000
                RESULT_VARIABLE rc OUTPUT_VARIABLE paced_report ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT paced_report MATCHES
   "\n  paced       for a peer on the phone's pseudo-terminal, [^\n]*[0-9]+ (times real time reached of 1000|reached\\))")
    message(FATAL_ERROR "the paced run's report:\n${paced_report}")
endif()
