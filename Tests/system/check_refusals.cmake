# What wristsim refuses before a run, with the exit status and the message the docs give:
# a scenario that cannot be opened names the reason, a bad time inside a scenario names the file
# and the key, a run of zero length is refused, and an output folder that cannot be made is an
# output that cannot be written (status 1).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/bad_time.json "{\"phone\": {\"connected\": [{\"from\": \"soon\"}]}}")
file(WRITE ${WORK}/zero.json "{\"duration\": \"0s\"}")
file(WRITE ${WORK}/a_file "")

function(expect_refusal status pattern)
    execute_process(COMMAND ${WRISTSIM} ${ARGN} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL status)
        message(FATAL_ERROR "wristsim ${ARGN}: exit status ${rc}, expected ${status}: ${err}")
    endif()
    if(NOT err MATCHES "${pattern}")
        message(FATAL_ERROR "wristsim ${ARGN}: message does not match '${pattern}': ${err}")
    endif()
endfunction()

expect_refusal(2 "wristsim: nope.json: cannot open: No such file or directory"
               --scenario nope.json --out o)
expect_refusal(2 "bad_time.json: phone: connected\\[0\\]: key 'from': bad duration 'soon'"
               --scenario bad_time.json --out o)
expect_refusal(2 "zero.json: key 'duration': bad duration '0s'" --scenario zero.json --out o)
expect_refusal(2 "wristsim: bad duration '0' \\(a run lasts longer than zero" --duration 0 --out o)
expect_refusal(1 "wristsim: cannot create a_file/out: " --duration 1s --out a_file/out)
