// Common HAL definitions: the status every bus and configuration call returns, handle locks and
// states.
#pragma once

#include "stm32f3xx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_OK = 0x00U,
    HAL_ERROR = 0x01U,
    HAL_BUSY = 0x02U,
    HAL_TIMEOUT = 0x03U,
} HAL_StatusTypeDef;

typedef enum { HAL_UNLOCKED = 0x00U, HAL_LOCKED = 0x01U } HAL_LockTypeDef;

#define HAL_MAX_DELAY 0xFFFFFFFFU

// Links a DMA handle and its owner both ways, as the peripheral's MSP set-up does.
#define __HAL_LINKDMA(HANDLE, FIELD, DMA_HANDLE)                                                   \
    do {                                                                                           \
        (HANDLE)->FIELD = &(DMA_HANDLE);                                                           \
        (DMA_HANDLE).Parent = (HANDLE);                                                            \
    } while (0)

#ifdef __cplusplus
}
#endif
