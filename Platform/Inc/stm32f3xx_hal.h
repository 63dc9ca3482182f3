// The HAL subset the firmware calls: initialisation, the 1 ms tick, and every peripheral module.
#pragma once

#include "stm32f3xx_hal_def.h"
#include "stm32f3xx_hal_adc.h"
#include "stm32f3xx_hal_cortex.h"
#include "stm32f3xx_hal_dma.h"
#include "stm32f3xx_hal_gpio.h"
#include "stm32f3xx_hal_i2c.h"
#include "stm32f3xx_hal_rcc.h"
#include "stm32f3xx_hal_rtc.h"
#include "stm32f3xx_hal_tim.h"
#include "stm32f3xx_hal_uart.h"

#ifdef __cplusplus
extern "C" {
#endif

// SysTick is the least urgent interrupt: the tick never advances while another handler runs.
#define TICK_INT_PRIORITY 15U

// Prefetch on, priority grouping 4, SysTick at 1 kHz, then the board's HAL_MspInit.
HAL_StatusTypeDef HAL_Init(void);
void HAL_MspInit(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
// Waits at least Delay milliseconds of the tick.
void HAL_Delay(uint32_t Delay);

#ifdef __cplusplus
}
#endif
