// The HAL tick on the fake bus's clock: each bus read and probe takes a millisecond (so bounded
// polls end), and so does each read of the tick. A program with a clock of its own defines
// HAL_GetTick itself and still links fake_delay.cpp.
#include "fake_i2c.h"

uint32_t HAL_GetTick(void)
{
    return fake::i2c.tick++;
}
