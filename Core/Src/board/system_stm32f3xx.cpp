// System start: the core clock variable and the FPU access grant made before static
// initialisation.
#include "stm32f3xx.h"

// The 8 MHz internal oscillator drives the core from reset until the clock configuration.
uint32_t SystemCoreClock = 8000000U;

// Only the FPU grant: the clocks stay as reset left them and the vector table stays in flash.
void SystemInit(void)
{
    SCB_EnableFPU();
}
