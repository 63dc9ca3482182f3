# The validated heart-rate estimator through the whole simulated watch: a steady 97 beats per
# minute (on the default's moving-mean null) at rest for two minutes, then walking at 1.8 steps
# per second with the light swinging at the cadence, 300 counts. The mean shown over each stretch
# after its first minute lies within 2 beats of the truth at rest and within 5 walking.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
file(WRITE ${OUT}/scenario.json [=[
{"duration": "240s",
 "accelerometer": {"activity": [{"kind": "walk", "from": "120s", "to": "240s", "cadence": 1.8}]},
 "pulse_sensor": {"heart_rate": 97,
                  "motion": [{"from": "120s", "to": "240s", "amplitude": 300, "frequency": 1.8}]}}
]=])
execute_process(COMMAND ${WRISTSIM} --scenario ${OUT}/scenario.json --out ${OUT}/run
                RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ ${OUT}/run/summary.json summary)
string(JSON estimator GET "${summary}" heart_rate_estimator)
if(NOT rc EQUAL 0 OR NOT estimator STREQUAL "validated")
    message(FATAL_ERROR "unexpected run:\n${summary}")
endif()
# The mean shown between `from` and `to` seconds, in tenths of a beat per minute.
function(mean_shown from to result)
    string(JSON points LENGTH "${summary}" heart_rate_trace)
    math(EXPR last "${points} - 1")
    set(sum 0)
    set(n 0)
    foreach(i RANGE ${last})
        string(JSON t GET "${summary}" heart_rate_trace ${i} t)
        string(JSON shown GET "${summary}" heart_rate_trace ${i} heart_rate_shown)
        string(REGEX REPLACE "\\..*" "" t "${t}")
        # Tenths: the whole part and the first decimal.
        string(REGEX MATCH "^[0-9]+" whole "${shown}")
        string(REGEX MATCH "\\.[0-9]" tenth "${shown}")
        string(REPLACE "." "" tenth "${tenth}")
        if(tenth STREQUAL "")
            set(tenth 0)
        endif()
        if(t GREATER ${from} AND NOT t GREATER ${to})
            math(EXPR sum "${sum} + ${whole} * 10 + ${tenth}")
            math(EXPR n "${n} + 1")
        endif()
    endforeach()
    if(n EQUAL 0)
        message(FATAL_ERROR "no trace between ${from} and ${to} s:\n${summary}")
    endif()
    math(EXPR mean "${sum} / ${n}")
    set(${result} ${mean} PARENT_SCOPE)
endfunction()
mean_shown(60 120 rest)
mean_shown(180 240 walking)
if(rest LESS 950 OR rest GREATER 990 OR walking LESS 920 OR walking GREATER 1020)
    message(FATAL_ERROR "mean shown ${rest} at rest, ${walking} walking (tenths) for 97:\n${summary}")
endif()
