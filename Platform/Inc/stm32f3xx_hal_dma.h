// DMA channels: configuration of the USART1 receive channel, its interrupt enables and the
// completion hooks through which the serial port's HAL learns of a finished transfer.
#pragma once

#include "stm32f3xx_hal_def.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_PERIPH_TO_MEMORY 0x00000000U
#define DMA_MEMORY_TO_PERIPH 0x00000010U
#define DMA_PINC_ENABLE 0x00000040U
#define DMA_PINC_DISABLE 0x00000000U
#define DMA_MINC_ENABLE 0x00000080U
#define DMA_MINC_DISABLE 0x00000000U
#define DMA_PDATAALIGN_BYTE 0x00000000U
#define DMA_MDATAALIGN_BYTE 0x00000000U
#define DMA_NORMAL 0x00000000U
#define DMA_CIRCULAR 0x00000020U
#define DMA_PRIORITY_LOW 0x00000000U

// Channel interrupt enables, as in the channel's configuration register.
#define DMA_IT_TC 0x00000002U // transfer complete
#define DMA_IT_HT 0x00000004U // half transfer
#define DMA_IT_TE 0x00000008U // transfer error

typedef enum {
    HAL_DMA_STATE_RESET = 0x00U,
    HAL_DMA_STATE_READY = 0x01U,
    HAL_DMA_STATE_BUSY = 0x02U,
    HAL_DMA_STATE_TIMEOUT = 0x03U,
} HAL_DMA_StateTypeDef;

typedef struct {
    uint32_t Direction;
    uint32_t PeriphInc;
    uint32_t MemInc;
    uint32_t PeriphDataAlignment;
    uint32_t MemDataAlignment;
    uint32_t Mode;
    uint32_t Priority;
} DMA_InitTypeDef;

typedef struct __DMA_HandleTypeDef {
    DMA_Channel_TypeDef *Instance;
    DMA_InitTypeDef Init;
    HAL_LockTypeDef Lock;
    volatile HAL_DMA_StateTypeDef State;
    void *Parent; // the peripheral handle this channel serves
    volatile uint32_t ErrorCode;
    // Set by the peripheral's HAL when it starts a transfer; HAL_DMA_IRQHandler calls them.
    void (*XferCpltCallback)(struct __DMA_HandleTypeDef *hdma);
    void (*XferHalfCpltCallback)(struct __DMA_HandleTypeDef *hdma);
    void (*XferErrorCallback)(struct __DMA_HandleTypeDef *hdma);
} DMA_HandleTypeDef;

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef *hdma);
void HAL_DMA_IRQHandler(DMA_HandleTypeDef *hdma);
// Clears interrupt enables of the channel (DMA_IT_* combined). The register map is the chip's
// own, so the enables are reached through this call on both implementations;
// __HAL_DMA_DISABLE_IT is the HAL's spelling of it.
void HAL_DMA_DisableIT(DMA_HandleTypeDef *hdma, uint32_t Interrupts);
#define __HAL_DMA_DISABLE_IT(__HANDLE__, __INTERRUPT__)                                            \
    HAL_DMA_DisableIT((__HANDLE__), (__INTERRUPT__))

#ifdef __cplusplus
}
#endif
