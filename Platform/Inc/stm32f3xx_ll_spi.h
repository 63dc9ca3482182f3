// Low-layer SPI: the panel's SPI2 is configured and driven through these register operations.
#pragma once

#include "stm32f3xx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LL_SPI_FULL_DUPLEX 0x00000000U
#define LL_SPI_MODE_MASTER 0x00000104U // MSTR with the internal slave select high
#define LL_SPI_MODE_SLAVE 0x00000000U
#define LL_SPI_DATAWIDTH_8BIT 0x00000700U
#define LL_SPI_POLARITY_LOW 0x00000000U
#define LL_SPI_PHASE_1EDGE 0x00000000U
#define LL_SPI_NSS_SOFT 0x00000200U
#define LL_SPI_BAUDRATEPRESCALER_DIV2 0x00000000U
#define LL_SPI_MSB_FIRST 0x00000000U
#define LL_SPI_CRCCALCULATION_DISABLE 0x00000000U
#define LL_SPI_PROTOCOL_MOTOROLA 0x00000000U
// Transmit FIFO levels (FTLVL in SPIx_SR).
#define LL_SPI_TX_FIFO_EMPTY 0x00000000U
#define LL_SPI_TX_FIFO_QUARTER_FULL 0x00000800U
#define LL_SPI_TX_FIFO_HALF_FULL 0x00001000U
#define LL_SPI_TX_FIFO_FULL 0x00001800U

typedef struct {
    uint32_t TransferDirection;
    uint32_t Mode;
    uint32_t DataWidth;
    uint32_t ClockPolarity;
    uint32_t ClockPhase;
    uint32_t NSS;
    uint32_t BaudRate;
    uint32_t BitOrder;
    uint32_t CRCCalculation;
    uint32_t CRCPoly;
} LL_SPI_InitTypeDef;

ErrorStatus LL_SPI_Init(SPI_TypeDef *SPIx, LL_SPI_InitTypeDef *SPI_InitStruct);
void LL_SPI_SetStandard(SPI_TypeDef *SPIx, uint32_t Standard);
void LL_SPI_EnableNSSPulseMgt(SPI_TypeDef *SPIx);

// Sets SPE: the peripheral drives the bus and its transmitter takes data.
void LL_SPI_Enable(SPI_TypeDef *SPIx);
// The transmit-buffer-empty interrupt enable (TXEIE); while it is set and the transmit FIFO has
// room, the peripheral's interrupt is requested.
void LL_SPI_EnableIT_TXE(SPI_TypeDef *SPIx);
void LL_SPI_DisableIT_TXE(SPI_TypeDef *SPIx);
// Queues one 8-bit frame (a byte-wide write of the data register, so one frame is packed).
void LL_SPI_TransmitData8(SPI_TypeDef *SPIx, uint8_t TxData);
// 1 while the transmit FIFO is at most half full (TXE), else 0.
uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef *SPIx);
// 1 while SPE is set.
uint32_t LL_SPI_IsEnabled(SPI_TypeDef *SPIx);
// How full the transmit FIFO is: one of the LL_SPI_TX_FIFO_ levels (FTLVL).
uint32_t LL_SPI_GetTxFIFOLevel(SPI_TypeDef *SPIx);
// 1 while a frame is being shifted out or the transmit FIFO is not empty (BSY).
uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef *SPIx);

#ifdef __cplusplus
}
#endif
