// What the chip HAL's host build needs beside its own sources: the core calls (PRIMASK and NVIC,
// which are instructions and core registers on the chip) as plain state, and the firmware
// globals the panel driver uses.
#include "stm32f3xx_hal.h"

#include <stdint.h>

uint32_t SystemCoreClock = 8000000U;
volatile uint8_t spi_data;
TIM_HandleTypeDef htim3;
I2C_HandleTypeDef hi2c2; // the touch controller's bus, borrowed by the byte helpers

namespace {
uint32_t primask;
}

extern "C" {

void __disable_irq(void)
{
    primask = 1;
}
void __enable_irq(void)
{
    primask = 0;
}
uint32_t __get_PRIMASK(void)
{
    return primask;
}
void __set_PRIMASK(uint32_t value)
{
    primask = value;
}
void __NOP(void) {}
void SCB_EnableFPU(void) {}
void NVIC_SetPriority(IRQn_Type, uint32_t) {}
void NVIC_EnableIRQ(IRQn_Type) {}
void NVIC_DisableIRQ(IRQn_Type) {}
uint32_t NVIC_GetPriorityGrouping(void)
{
    return NVIC_PRIORITYGROUP_4;
}
void HAL_NVIC_SetPriorityGrouping(uint32_t) {}
void HAL_NVIC_SetPriority(IRQn_Type, uint32_t, uint32_t) {}
void HAL_NVIC_EnableIRQ(IRQn_Type) {}
void HAL_NVIC_DisableIRQ(IRQn_Type) {}
uint32_t ITM_SendChar(uint32_t ch)
{
    return ch;
}
}
