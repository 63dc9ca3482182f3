// HAL start-up and the 1 ms tick that every time-out and delay counts in.
#include "target_internal.h"

static volatile uint32_t tick_ms;

HAL_StatusTypeDef target_init_tick(uint32_t priority)
{
    const uint32_t reload = SystemCoreClock / 1000U;
    if ((reload == 0U) || ((reload - 1U) > SysTick_LOAD_MAX) ||
        (priority >= (1U << __NVIC_PRIO_BITS))) {
        return HAL_ERROR;
    }
    SysTick->LOAD = reload - 1U;
    SysTick->VAL = 0U;
    HAL_NVIC_SetPriority(SysTick_IRQn, priority, 0U);
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_Init(void)
{
    FLASH->ACR |= FLASH_ACR_PRFTBE;
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    if (target_init_tick(TICK_INT_PRIORITY) != HAL_OK) {
        return HAL_ERROR;
    }
    HAL_MspInit();
    return HAL_OK;
}

__attribute__((weak)) void HAL_MspInit(void) {}

void HAL_IncTick(void)
{
    tick_ms = tick_ms + 1U;
}

uint32_t HAL_GetTick(void)
{
    return tick_ms;
}

void HAL_Delay(uint32_t Delay)
{
    const uint32_t start = HAL_GetTick();
    uint32_t wait = Delay;
    // The first tick may come at once, so one more makes the wait at least Delay milliseconds.
    if (wait < HAL_MAX_DELAY) {
        wait++;
    }
    while ((HAL_GetTick() - start) < wait) {
    }
}
