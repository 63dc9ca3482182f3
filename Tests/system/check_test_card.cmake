# The panel test card: a 240 x 240 PNG, and a report without framing errors that shows the
# memory access control of the vertical scan after the bring-up.
include(${CMAKE_CURRENT_LIST_DIR}/fresh_out.cmake)
execute_process(COMMAND ${WRISTSIM} --test-card ${OUT}/card.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE report)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wristsim --test-card exited with ${rc}:\n${report}")
endif()
file(READ ${OUT}/card.png header LIMIT 24 HEX)
# PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452000000f0000000f0$")
    message(FATAL_ERROR "not a 240 x 240 PNG: ${header}")
endif()
if(NOT report MATCHES "bring-up done[^\n]*\npanel:[^\n]*\npanel:[^\n]* 0 framing errors[^\n]*\npanel: memory access control 0x08")
    message(FATAL_ERROR "unexpected report:\n${report}")
endif()
string(REGEX MATCHALL " ([1-9][0-9]*) framing errors" bad "${report}")
if(bad)
    message(FATAL_ERROR "framing errors:\n${report}")
endif()
