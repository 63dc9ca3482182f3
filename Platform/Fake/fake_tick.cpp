// The HAL tick on the fake bus's clock: each bus read and probe takes a millisecond (so bounded
// polls end), each read of the tick another, and a delay its length.
#include "fake_i2c.h"

uint32_t HAL_GetTick(void)
{
    return fake::i2c.tick++;
}

void HAL_Delay(uint32_t Delay)
{
    fake::i2c.tick += Delay;
}
