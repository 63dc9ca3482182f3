# Sources of the cross-check's vector program, the same for the host and the Cortex-M4 builds:
# the harness, its fakes (the chips on the shared fake bus of Platform/Fake), the vector suites
# and the firmware modules they exercise.
set(CROSSCHECK_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(CROSSCHECK_ROOT ${CROSSCHECK_DIR}/../.. ABSOLUTE)
include(${CROSSCHECK_ROOT}/Platform/Fake/sources.cmake)
set(CROSSCHECK_SOURCES
    ${CROSSCHECK_DIR}/harness/crosscheck_main.cpp
    ${CROSSCHECK_DIR}/fakes/fake_rtc.cpp
    ${CROSSCHECK_DIR}/fakes/sensor_chips.cpp
    ${FAKE_PERIPH_SOURCES}
    ${CROSSCHECK_DIR}/fakes/fake_heap.cpp
    ${CROSSCHECK_DIR}/vectors/vectors_bcd.cpp
    ${CROSSCHECK_DIR}/vectors/vectors_clock.cpp
    ${CROSSCHECK_DIR}/vectors/vectors_adxl.cpp
    ${CROSSCHECK_DIR}/vectors/vectors_eeprom.cpp
    ${CROSSCHECK_DIR}/vectors/vectors_max30100.cpp
    ${WRIST_DRIVERS_SRC}/clockkeep.cpp
    ${WRIST_DRIVERS_SRC}/ADXL345.cpp
    ${WRIST_STEPS_SOURCE_default}
    ${WRIST_DRIVERS_SRC}/eeprom.cpp
    ${WRIST_DRIVERS_SRC}/MAX30100.cpp
    ${WRIST_HR_SOURCE_default})
set(CROSSCHECK_INCLUDES ${CROSSCHECK_DIR}/harness ${CROSSCHECK_DIR}/fakes ${FAKE_PERIPH_DIR}
    ${WRIST_FIRMWARE_INCLUDES})
# Both builds route calloc and free through fake_heap.cpp, so a suite can refuse an allocation.
set(CROSSCHECK_LINK_OPTIONS -Wl,--wrap=calloc -Wl,--wrap=free)
