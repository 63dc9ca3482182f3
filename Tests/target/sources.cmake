# Sources of the cross-check's vector program, the same for the host and the Cortex-M4 builds:
# the harness, its fakes, the vector suites and the firmware modules they exercise.
set(CROSSCHECK_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(CROSSCHECK_ROOT ${CROSSCHECK_DIR}/../.. ABSOLUTE)
set(CROSSCHECK_SOURCES
    ${CROSSCHECK_DIR}/crosscheck_main.cpp
    ${CROSSCHECK_DIR}/fake_rtc.cpp
    ${CROSSCHECK_DIR}/vectors_bcd.cpp
    ${CROSSCHECK_DIR}/vectors_clock.cpp
    ${CROSSCHECK_ROOT}/Core/Src/clockkeep.cpp)
set(CROSSCHECK_INCLUDES ${CROSSCHECK_DIR} ${CROSSCHECK_ROOT}/Core/Inc ${CROSSCHECK_ROOT}/Platform/Inc)
