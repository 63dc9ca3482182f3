# A scenario with a misspelt key is refused, and the message names the key.
execute_process(COMMAND ${WRISTSIM} --scenario ${SCENARIO} --out ${CMAKE_CURRENT_BINARY_DIR}/refused
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
    message(FATAL_ERROR "wristsim accepted ${SCENARIO}")
endif()
if(NOT err MATCHES "unknown key 'debuger_attached'")
    message(FATAL_ERROR "message does not name the key: ${err}")
endif()
