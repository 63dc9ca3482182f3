# The firmware on the simulated board. It is an object library so that every handler and callback
# is linked, as on the chip, and the simulator's weak defaults give way to them. The step detector
# is an object library of its own, one per detector, so that a program can link either; so are the
# heart-rate estimator, the face and the loop's idle choice, one library per alternative.
add_library(wrist_firmware_host OBJECT ${WRIST_FIRMWARE_SOURCES_NO_STEPS})
foreach(detector ${WRIST_STEPS_DETECTORS})
    add_library(wrist_steps_host_${detector} OBJECT ${WRIST_STEPS_SOURCE_${detector}})
endforeach()
foreach(face ${WRIST_FACE_KINDS})
    add_library(wrist_face_host_${face} OBJECT ${WRIST_FACE_SOURCE_${face}})
endforeach()
foreach(estimator ${WRIST_HR_ESTIMATORS})
    add_library(wrist_hr_host_${estimator} OBJECT ${WRIST_HR_SOURCE_${estimator}})
endforeach()
foreach(choice ${WRIST_IDLE_CHOICES})
    add_library(wrist_idle_host_${choice} OBJECT ${WRIST_IDLE_SOURCE_${choice}})
endforeach()
foreach(lib wrist_firmware_host wrist_steps_host_default wrist_steps_host_validated
            wrist_face_host_default wrist_face_host_cells
            wrist_hr_host_default wrist_hr_host_validated
            wrist_idle_host_default wrist_idle_host_wfi)
    target_include_directories(${lib} PUBLIC ${WRIST_FIRMWARE_INCLUDES})
    # The firmware's main is the chip's entry point; on the host the simulator owns main. The
    # heap's start symbol is the simulated SRAM's, not the host program's own end of data.
    target_compile_definitions(${lib} PRIVATE main=wristcore_main _end=sim_heap_start)
    target_compile_options(${lib} PRIVATE -Wall -Wextra)
endforeach()

# An executable that runs the firmware on the simulated board with the build options named
# (STEPS detector, HR estimator, FACE face, IDLE choice; each left out takes the build's own
# WRIST_* setting) and the SOURCES given.
function(wrist_sim_program name)
    cmake_parse_arguments(P "" "STEPS;HR;FACE;IDLE" "SOURCES" ${ARGN})
    foreach(option STEPS HR FACE IDLE)
        if(NOT P_${option})
            set(P_${option} ${WRIST_${option}})
        endif()
    endforeach()
    add_executable(${name} ${P_SOURCES} $<TARGET_OBJECTS:wrist_firmware_host>
                           $<TARGET_OBJECTS:wrist_steps_host_${P_STEPS}>
                           $<TARGET_OBJECTS:wrist_hr_host_${P_HR}>
                           $<TARGET_OBJECTS:wrist_face_host_${P_FACE}>
                           $<TARGET_OBJECTS:wrist_idle_host_${P_IDLE}>)
    target_link_libraries(${name} PRIVATE simboard)
    target_include_directories(${name} PRIVATE ${WRIST_FIRMWARE_INCLUDES} ${WRIST_ROOT}/Sim)
endfunction()

# The same with the step detector `detector` and the build's other options.
function(wrist_sim_executable_with_steps name detector)
    wrist_sim_program(${name} STEPS ${detector} SOURCES ${ARGN})
endfunction()

# An executable that runs the firmware, with the detector of WRIST_STEPS, on the simulated board.
function(wrist_sim_executable name)
    wrist_sim_executable_with_steps(${name} ${WRIST_STEPS} ${ARGN})
endfunction()

# A GoogleTest program on the simulated board. Its reports are echoed from the watch's console,
# where the board routes the C library's standard output.
function(wrist_sim_test name)
    wrist_sim_executable(${name} ${ARGN} ${WRIST_ROOT}/Tests/sim_test_main.cpp)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    include(GoogleTest)
    # Test names without the printed parameter bytes, so the test log's lines stay short.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
