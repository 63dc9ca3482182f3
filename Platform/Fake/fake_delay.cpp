// A delay moves the fake bus's clock on by its length.
#include "fake_i2c.h"

void HAL_Delay(uint32_t Delay)
{
    fake::i2c.tick += Delay;
}
