# The firmware's own sources, shared by the host build (on the simulated board) and the chip image.
set(WRIST_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
file(GLOB WRIST_FIRMWARE_SOURCES CONFIGURE_DEPENDS
    ${WRIST_ROOT}/Core/Src/*.cpp
    ${WRIST_ROOT}/Core/Src/Icons/*.cpp
    ${WRIST_ROOT}/Core/Src/fonts/*.cpp)
set(WRIST_FIRMWARE_INCLUDES ${WRIST_ROOT}/Core/Inc ${WRIST_ROOT}/Platform/Inc)

# The step detector: one source file implements the detector's functions of ADXL345.h.
#   default    the watch's own: smoothed magnitude peaks between fixed bounds
#   validated  band-passed magnitude, adaptive peaks and a rhythm gate (measured on recordings)
set(WRIST_STEPS default CACHE STRING "Step detector of the firmware: default or validated")
set_property(CACHE WRIST_STEPS PROPERTY STRINGS default validated)
set(WRIST_STEPS_DETECTORS default validated)
set(WRIST_STEPS_SOURCE_default ${WRIST_ROOT}/Core/Src/steps/ADXL345_steps_default.cpp)
set(WRIST_STEPS_SOURCE_validated ${WRIST_ROOT}/Core/Src/steps/ADXL345_steps_validated.cpp)
if(NOT WRIST_STEPS IN_LIST WRIST_STEPS_DETECTORS)
    message(FATAL_ERROR "WRIST_STEPS must be default or validated, not '${WRIST_STEPS}'")
endif()
# Sources without the detector, for builds that link a detector of their choice.
set(WRIST_FIRMWARE_SOURCES_NO_STEPS ${WRIST_FIRMWARE_SOURCES})
list(APPEND WRIST_FIRMWARE_SOURCES ${WRIST_STEPS_SOURCE_${WRIST_STEPS}})

# The loop's idle choice: one source file implements App_Idle of main.h.
#   default    the next pass starts at once (the loop polls and never sleeps)
#   wfi        after a pass that found nothing to do the core waits for the next interrupt
set(WRIST_IDLE default CACHE STRING "Idle choice of the firmware's loop: default or wfi")
set_property(CACHE WRIST_IDLE PROPERTY STRINGS default wfi)
set(WRIST_IDLE_CHOICES default wfi)
set(WRIST_IDLE_SOURCE_default ${WRIST_ROOT}/Core/Src/idle/main_idle_default.cpp)
set(WRIST_IDLE_SOURCE_wfi ${WRIST_ROOT}/Core/Src/idle/main_idle_wfi.cpp)
if(NOT WRIST_IDLE IN_LIST WRIST_IDLE_CHOICES)
    message(FATAL_ERROR "WRIST_IDLE must be default or wfi, not '${WRIST_IDLE}'")
endif()
# Like the detector, it is left out of the sources without the detector.
list(APPEND WRIST_FIRMWARE_SOURCES ${WRIST_IDLE_SOURCE_${WRIST_IDLE}})
