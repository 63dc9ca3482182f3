# The fake I2C bus, core mask and tick, the same sources for the host library (fakeperiph) and
# the Cortex-M4 cross-check programs, which list them among their own sources.
set(FAKE_PERIPH_DIR ${CMAKE_CURRENT_LIST_DIR})
set(FAKE_PERIPH_SOURCES
    ${FAKE_PERIPH_DIR}/fake_i2c.cpp
    ${FAKE_PERIPH_DIR}/fake_core.cpp
    ${FAKE_PERIPH_DIR}/fake_tick.cpp
    ${FAKE_PERIPH_DIR}/fake_delay.cpp)
