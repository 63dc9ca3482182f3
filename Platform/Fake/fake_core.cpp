// The interrupt mask behind the core calls of the firmware's critical sections.
#include "fake_core.h"

#include "stm32f3xx.h"

namespace fake {

Core core;

void Core::reset()
{
    primask = 0;
    masks = 0;
}

} // namespace fake

uint32_t __get_PRIMASK(void)
{
    return fake::core.primask;
}

void __set_PRIMASK(uint32_t primask)
{
    fake::core.primask = primask & 1U;
}

void __disable_irq(void)
{
    fake::core.masks++;
    fake::core.primask = 1;
}
