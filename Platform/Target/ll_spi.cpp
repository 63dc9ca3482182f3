// SPI2 on its register operations: frame, clock, mode and the receive FIFO threshold.
#include "target_internal.h"

#include "stm32f3xx_ll_spi.h"

namespace {

constexpr uint32_t CR1_FIELDS = SPI_CR1_BIDIMODE | SPI_CR1_BIDIOE | SPI_CR1_RXONLY | SPI_CR1_SSM |
                                SPI_CR1_SSI | SPI_CR1_BR | SPI_CR1_LSBFIRST | SPI_CR1_CPOL |
                                SPI_CR1_CPHA | SPI_CR1_MSTR | SPI_CR1_CRCEN | SPI_CR1_CRCL;
// A hardware NSS output is asked for by the SSOE bit above the CR1 fields of the NSS word.
constexpr uint32_t NSS_SSOE_SHIFT = 16;

} // namespace

ErrorStatus LL_SPI_Init(SPI_TypeDef *SPIx, LL_SPI_InitTypeDef *SPI_InitStruct)
{
    // The frame can only be configured while the peripheral is disabled.
    if ((SPIx->CR1 & SPI_CR1_SPE) != 0U) {
        return ERROR;
    }
    const LL_SPI_InitTypeDef &init = *SPI_InitStruct;
    modify_reg(SPIx->CR1, CR1_FIELDS,
               init.TransferDirection | init.Mode | init.ClockPolarity | init.ClockPhase |
                   (init.NSS & (SPI_CR1_SSM | SPI_CR1_SSI)) | init.BaudRate | init.BitOrder |
                   init.CRCCalculation);
    // RXNE at a quarter-full FIFO (one byte) for frames of 8 bits or less, else at half-full.
    const uint32_t ds = init.DataWidth & SPI_CR2_DS;
    const uint32_t frxth = (ds <= SPI_CR2_DS_8BIT) ? SPI_CR2_FRXTH : 0U;
    modify_reg(SPIx->CR2, SPI_CR2_DS | SPI_CR2_SSOE | SPI_CR2_FRXTH,
               ds | ((init.NSS >> NSS_SSOE_SHIFT) & SPI_CR2_SSOE) | frxth);
    if ((init.CRCCalculation & SPI_CR1_CRCEN) != 0U) {
        SPIx->CRCPR = init.CRCPoly;
    }
    return SUCCESS;
}

void LL_SPI_SetStandard(SPI_TypeDef *SPIx, uint32_t Standard)
{
    modify_reg(SPIx->CR2, SPI_CR2_FRF, Standard & SPI_CR2_FRF);
}

void LL_SPI_EnableNSSPulseMgt(SPI_TypeDef *SPIx)
{
    SPIx->CR2 |= SPI_CR2_NSSP;
}

void LL_SPI_Enable(SPI_TypeDef *SPIx)
{
    SPIx->CR1 |= SPI_CR1_SPE;
}

void LL_SPI_EnableIT_TXE(SPI_TypeDef *SPIx)
{
    SPIx->CR2 |= SPI_CR2_TXEIE;
}

void LL_SPI_DisableIT_TXE(SPI_TypeDef *SPIx)
{
    SPIx->CR2 &= ~SPI_CR2_TXEIE;
}

void LL_SPI_TransmitData8(SPI_TypeDef *SPIx, uint8_t TxData)
{
    // A 32-bit write would pack two frames into the FIFO; one byte-wide access queues one.
    write_reg8(SPIx->DR, TxData);
}

uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef *SPIx)
{
    return ((SPIx->SR & SPI_SR_TXE) != 0U) ? 1U : 0U;
}

uint32_t LL_SPI_IsEnabled(SPI_TypeDef *SPIx)
{
    return ((SPIx->CR1 & SPI_CR1_SPE) != 0U) ? 1U : 0U;
}

uint32_t LL_SPI_GetTxFIFOLevel(SPI_TypeDef *SPIx)
{
    return SPIx->SR & SPI_SR_FTLVL;
}

uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef *SPIx)
{
    return ((SPIx->SR & SPI_SR_BSY) != 0U) ? 1U : 0U;
}
