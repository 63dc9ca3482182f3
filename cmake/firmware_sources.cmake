# The firmware's own sources, shared by the host build (on the simulated board) and the chip image.
# The firmware lives in rooms: each room's sources are Core/Src/<room>/*.cpp and its headers, where
# it has any, Core/Inc/<room>/*.h; every header is included by its bare name. A file that moves
# within or between rooms needs no edit here. WRIST_<ROOM>_SRC names a room's source folder, for
# builds that pick single files (the unit tests, the cross-check).
#   app       main and its duty files: start-up, loop, tick, phone link, sensors, display duties
#   board     clock and peripheral configuration, pin map, interrupt handlers, C library calls
#   drivers   the devices: accelerometer, pulse sensor, touch controller, EEPROM, clock, charger
#   graphics  the panel's byte path and driver, the paint library, the screens
#   tables    the font and icon tables that Tools/fontgen writes (generated, committed)
# The build options' alternatives sit beside the rooms in Core/Src/steps, hr, face and idle.
set(WRIST_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(WRIST_FIRMWARE_ROOMS app board drivers graphics tables)
set(WRIST_FIRMWARE_SOURCES)
set(WRIST_FIRMWARE_INCLUDES)
foreach(room ${WRIST_FIRMWARE_ROOMS})
    string(TOUPPER ${room} ROOM)
    set(WRIST_${ROOM}_SRC ${WRIST_ROOT}/Core/Src/${room})
    file(GLOB _room_sources CONFIGURE_DEPENDS ${WRIST_${ROOM}_SRC}/*.cpp)
    list(APPEND WRIST_FIRMWARE_SOURCES ${_room_sources})
    if(IS_DIRECTORY ${WRIST_ROOT}/Core/Inc/${room})
        list(APPEND WRIST_FIRMWARE_INCLUDES ${WRIST_ROOT}/Core/Inc/${room})
    endif()
endforeach()
list(APPEND WRIST_FIRMWARE_INCLUDES ${WRIST_ROOT}/Platform/Inc)

# A build option: the cache variable WRIST_<name> picks one of the alternatives, each one source
# file; WRIST_<name>_<list> lists the alternatives and WRIST_<name>_SOURCE_<alternative> names each
# file, so that a program can link an alternative of its own choice.
macro(wrist_build_option name list doc)
    set(_alternatives ${ARGN})
    set(WRIST_${name}_${list})
    while(_alternatives)
        list(POP_FRONT _alternatives _alternative _source)
        list(APPEND WRIST_${name}_${list} ${_alternative})
        set(WRIST_${name}_SOURCE_${_alternative} ${WRIST_ROOT}/${_source})
    endwhile()
    string(REPLACE ";" " or " _choices "${WRIST_${name}_${list}}")
    set(WRIST_${name} default CACHE STRING "${doc}: ${_choices}")
    set_property(CACHE WRIST_${name} PROPERTY STRINGS ${WRIST_${name}_${list}})
    if(NOT WRIST_${name} IN_LIST WRIST_${name}_${list})
        message(FATAL_ERROR "WRIST_${name} must be ${_choices}, not '${WRIST_${name}}'")
    endif()
endmacro()

# The step detector: one source file implements the detector's functions of ADXL345.h.
#   default    the watch's own: smoothed magnitude peaks between fixed bounds
#   validated  band-passed magnitude, adaptive peaks and a rhythm gate (measured on recordings)
wrist_build_option(STEPS DETECTORS "Step detector of the firmware"
    default Core/Src/steps/ADXL345_steps_default.cpp
    validated Core/Src/steps/ADXL345_steps_validated.cpp)

# The face: one source file implements Display_FaceField and its companions of Display.h.
#   default    every refresh draws its whole field
#   cells      a refresh draws only the character cells whose character changed
wrist_build_option(FACE KINDS "How the face's fields are redrawn"
    default Core/Src/face/Display_face_default.cpp
    cells Core/Src/face/Display_face_cells.cpp)

# The heart-rate estimator: one source file implements the estimate's functions of MAX30100.h.
#   default    the watch's own: DC filter, 31-sample moving mean and peak spacing
#   validated  band-pass, autocorrelation over the window, a confidence gate and rejection of
#              the wearer's step cadence (measured on recordings and the simulated pulse)
wrist_build_option(HR ESTIMATORS "Heart-rate estimator of the firmware"
    default Core/Src/hr/MAX30100_hr_default.cpp
    validated Core/Src/hr/MAX30100_hr_validated.cpp)

# The loop's idle choice: one source file implements App_Idle of main.h.
#   default    the next pass starts at once (the loop polls and never sleeps)
#   wfi        after a pass that found nothing to do the core waits for the next interrupt
wrist_build_option(IDLE CHOICES "Idle choice of the firmware's loop"
    default Core/Src/idle/main_idle_default.cpp
    wfi Core/Src/idle/main_idle_wfi.cpp)

# Sources without any option's file, for builds that link alternatives of their choice; the
# firmware's sources with the file each option selects.
set(WRIST_FIRMWARE_SOURCES_NO_STEPS ${WRIST_FIRMWARE_SOURCES})
foreach(option STEPS FACE HR IDLE)
    list(APPEND WRIST_FIRMWARE_SOURCES ${WRIST_${option}_SOURCE_${WRIST_${option}}})
endforeach()
