// Low-layer clock gates, as the panel's SPI set-up uses them.
#pragma once

#include "stm32f3xx_hal_rcc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LL_AHB1_GRP1_PERIPH_GPIOB (1UL << 18)
#define LL_APB1_GRP1_PERIPH_SPI2 (1UL << 14)

void LL_AHB1_GRP1_EnableClock(uint32_t Periphs);
void LL_APB1_GRP1_EnableClock(uint32_t Periphs);

#ifdef __cplusplus
}
#endif
