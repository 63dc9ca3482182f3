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

#ifdef __cplusplus
}
#endif
