// Shared pieces of the chip's HAL subset: bounded waits on the tick and the clock tree's
// frequencies as the RCC registers currently set them.
#pragma once

#include "stm32f303xc_regs.h"
#include "stm32f3xx_hal.h"
#include "hal_handle_state.h"

// Waits until done() holds or timeout_ms ticks have passed; a condition that comes true at the
// last moment still counts.
template <typename Done> HAL_StatusTypeDef wait_for(Done done, uint32_t timeout_ms)
{
    const uint32_t start = HAL_GetTick();
    while (!done()) {
        if ((HAL_GetTick() - start) > timeout_ms) {
            return done() ? HAL_OK : HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

// Programs SysTick for 1 ms interrupts at SystemCoreClock with the given pre-emption priority.
HAL_StatusTypeDef target_init_tick(uint32_t priority);

uint32_t target_sysclk_hz(void);
uint32_t target_hclk_hz(void);
uint32_t target_pclk1_hz(void);
uint32_t target_pclk2_hz(void);

// Lets the core write the backup domain (RTC registers, RCC_BDCR): PWR clock on, then DBP.
HAL_StatusTypeDef target_backup_domain_access(void);

// Starts a peripheral-to-memory transfer of length bytes on the handle's channel with its
// complete, half and error interrupts enabled. HAL_BUSY while the channel is taken.
HAL_StatusTypeDef target_dma_start_it(DMA_HandleTypeDef *hdma, uint32_t peripheral, uint32_t memory,
                                      uint32_t length);
// Stops the channel with its interrupts and clears its flags.
void target_dma_abort(DMA_HandleTypeDef *hdma);
