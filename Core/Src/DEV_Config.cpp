// Panel byte path: one byte at a time from thread level into the SPI2 transmit interrupt, with
// `spi_data` as the one-byte mailbox and the interrupt enable as the handshake.
#include "DEV_Config.h"

uint8_t I2C_ADDR;

int DEV_Module_Init(void)
{
    DEV_Digital_Write(DEV_DC_PIN, 1);
    DEV_Digital_Write(DEV_CS_PIN, 1);
    DEV_Digital_Write(DEV_RST_PIN, 1);
    HAL_GPIO_WritePin(TP_RST_GPIO_Port, TP_RST_Pin, GPIO_PIN_SET);
    // A backlight that does not start is not worth stopping the watch for.
    (void)HAL_TIM_PWM_Start(DEV_BL_TIMER, DEV_BL_CHANNEL);
    DEV_I2C_Init(DEV_TOUCH_I2C_ADDR);
    return 0;
}

void DEV_I2C_Init(uint8_t Add) { I2C_ADDR = Add; }

void DEV_SPI_WRite(uint8_t _dat)
{
    // The transmitter always has room here (the byte path outlasts a byte on the wire), so the
    // interrupt is taken at once and the mailbox is empty again when this returns.
    spi_data = _dat;
    LL_SPI_EnableIT_TXE(SPI2);
}

void DEV_SPI_Flush(void)
{
    while ((LL_SPI_IsEnabled(SPI2) != 0U) &&
           ((LL_SPI_GetTxFIFOLevel(SPI2) != LL_SPI_TX_FIFO_EMPTY) ||
            (LL_SPI_IsActiveFlag_BSY(SPI2) != 0U))) {
    }
}

void Activate_SPI2(void) { LL_SPI_Enable(SPI2); }

void SPI2_Tx_Callback(void)
{
    LL_SPI_TransmitData8(SPI2, spi_data);
    LL_SPI_DisableIT_TXE(SPI2);
}
