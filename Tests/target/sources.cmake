# Sources of the cross-check's vector program, the same for the host and the Cortex-M4 builds:
# the harness, its fakes, the vector suites and the firmware modules they exercise.
set(CROSSCHECK_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(CROSSCHECK_ROOT ${CROSSCHECK_DIR}/../.. ABSOLUTE)
set(CROSSCHECK_SOURCES
    ${CROSSCHECK_DIR}/crosscheck_main.cpp
    ${CROSSCHECK_DIR}/fake_rtc.cpp
    ${CROSSCHECK_DIR}/fake_i2c.cpp
    ${CROSSCHECK_DIR}/fake_heap.cpp
    ${CROSSCHECK_DIR}/vectors_bcd.cpp
    ${CROSSCHECK_DIR}/vectors_clock.cpp
    ${CROSSCHECK_DIR}/vectors_adxl.cpp
    ${CROSSCHECK_DIR}/vectors_eeprom.cpp
    ${CROSSCHECK_DIR}/vectors_max30100.cpp
    ${WRIST_DRIVERS_SRC}/clockkeep.cpp
    ${WRIST_DRIVERS_SRC}/ADXL345.cpp
    ${WRIST_STEPS_SOURCE_default}
    ${WRIST_DRIVERS_SRC}/eeprom.cpp
    ${WRIST_DRIVERS_SRC}/MAX30100.cpp
    ${WRIST_HR_SOURCE_default})
set(CROSSCHECK_INCLUDES ${CROSSCHECK_DIR} ${WRIST_FIRMWARE_INCLUDES})
# Both builds route calloc and free through fake_heap.cpp, so a suite can refuse an allocation.
set(CROSSCHECK_LINK_OPTIONS -Wl,--wrap=calloc -Wl,--wrap=free)
