# --seed N sets every seed of the scenario: a run with --seed 5 gives the same files as a
# scenario that names seed 5 in each section, and another seed gives another run.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
set(walk "\"activity\": [{\"kind\": \"walk\", \"from\": \"10s\", \"to\": \"1m50s\", \"cadence\": 1.9}]")
file(WRITE ${OUT}/named.json
     "{\"duration\": \"2m\", \"accelerometer\": {\"seed\": 5, ${walk}}, \"pulse_sensor\": {\"seed\": 5}, \"phone\": {\"seed\": 5}}")
file(WRITE ${OUT}/unnamed.json
     "{\"duration\": \"2m\", \"accelerometer\": {\"seed\": 8, ${walk}}}")
function(run name scenario)
    execute_process(COMMAND ${WRISTSIM} --scenario ${OUT}/${scenario} ${ARGN} --out ${OUT}/${name}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "wristsim (${name}) exited with ${rc}")
    endif()
    file(READ ${OUT}/${name}/summary.json summary)
    file(READ ${OUT}/${name}/console.txt console)
    set(summary_${name} "${summary}" PARENT_SCOPE)
    set(console_${name} "${console}" PARENT_SCOPE)
endfunction()
run(named named.json)
run(override unnamed.json --seed 5)
run(other unnamed.json --seed 6)
if(NOT summary_override STREQUAL summary_named OR NOT console_override STREQUAL console_named)
    message(FATAL_ERROR "--seed 5 did not give the run of a scenario seeded 5 everywhere")
endif()
if(summary_other STREQUAL summary_named)
    message(FATAL_ERROR "--seed 6 gave the same run as seed 5")
endif()
