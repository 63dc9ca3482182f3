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

# The face: one source file implements Display_FaceField and its companions of Display.h.
#   default    every refresh draws its whole field
#   cells      a refresh draws only the character cells whose character changed
set(WRIST_FACE default CACHE STRING "How the face's fields are redrawn: default or cells")
set_property(CACHE WRIST_FACE PROPERTY STRINGS default cells)
set(WRIST_FACE_KINDS default cells)
set(WRIST_FACE_SOURCE_default ${WRIST_ROOT}/Core/Src/face/Display_face_default.cpp)
set(WRIST_FACE_SOURCE_cells ${WRIST_ROOT}/Core/Src/face/Display_face_cells.cpp)
if(NOT WRIST_FACE IN_LIST WRIST_FACE_KINDS)
    message(FATAL_ERROR "WRIST_FACE must be default or cells, not '${WRIST_FACE}'")
endif()
# The sources without the step detector leave the face out too: a host program links both.
list(APPEND WRIST_FIRMWARE_SOURCES ${WRIST_FACE_SOURCE_${WRIST_FACE}})

# The heart-rate estimator: one source file implements the estimate's functions of MAX30100.h.
#   default    the watch's own: DC filter, 31-sample moving mean and peak spacing
#   validated  band-pass, autocorrelation over the window, a confidence gate and rejection of
#              the wearer's step cadence (measured on recordings and the simulated pulse)
set(WRIST_HR default CACHE STRING "Heart-rate estimator of the firmware: default or validated")
set_property(CACHE WRIST_HR PROPERTY STRINGS default validated)
set(WRIST_HR_ESTIMATORS default validated)
set(WRIST_HR_SOURCE_default ${WRIST_ROOT}/Core/Src/hr/MAX30100_hr_default.cpp)
set(WRIST_HR_SOURCE_validated ${WRIST_ROOT}/Core/Src/hr/MAX30100_hr_validated.cpp)
if(NOT WRIST_HR IN_LIST WRIST_HR_ESTIMATORS)
    message(FATAL_ERROR "WRIST_HR must be default or validated, not '${WRIST_HR}'")
endif()
list(APPEND WRIST_FIRMWARE_SOURCES ${WRIST_HR_SOURCE_${WRIST_HR}})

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
