# The firmware's own sources, shared by the host build (on the simulated board) and the chip image.
set(WRIST_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
file(GLOB WRIST_FIRMWARE_SOURCES CONFIGURE_DEPENDS
    ${WRIST_ROOT}/Core/Src/*.cpp
    ${WRIST_ROOT}/Core/Src/Icons/*.cpp
    ${WRIST_ROOT}/Core/Src/fonts/*.cpp)
set(WRIST_FIRMWARE_INCLUDES ${WRIST_ROOT}/Core/Inc ${WRIST_ROOT}/Platform/Inc)
