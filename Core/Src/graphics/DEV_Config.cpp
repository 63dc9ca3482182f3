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

void DEV_I2C_Init(uint8_t Add)
{
    I2C_ADDR = Add;
}

// The HAL takes the address in 8-bit form and drives the read/write bit itself: the write address
// 0x2A and the read address 0x2B both name device 0x15.
void I2C_Write_Byte(uint8_t Cmd, uint8_t value)
{
    (void)HAL_I2C_Mem_Write(&hi2c2, I2C_ADDR, Cmd, I2C_MEMADD_SIZE_8BIT, &value, 1,
                            DEV_I2C_TIMEOUT_MS);
}

int I2C_Read_Byte(uint8_t Cmd)
{
    uint8_t value = 0;
    (void)HAL_I2C_Mem_Read(&hi2c2, (uint16_t)(I2C_ADDR + 1), Cmd, I2C_MEMADD_SIZE_8BIT, &value, 1,
                           DEV_I2C_TIMEOUT_MS);
    return value;
}

void I2C_Read_nByte(uint8_t Cmd, uint8_t *Buf, uint8_t num)
{
    (void)HAL_I2C_Mem_Read(&hi2c2, (uint16_t)(I2C_ADDR + 1), Cmd, I2C_MEMADD_SIZE_8BIT, Buf, num,
                           DEV_I2C_TIMEOUT_MS);
}

namespace {

// A byte was posted since the bus was last seen idle. Only the thread-level writer and the wait
// below touch it, so a chip-select or data/command change that follows another without a byte in
// between skips a wait that would find the bus idle at once.
bool panel_bus_written = false;

} // namespace

void DEV_SPI_WRite(uint8_t _dat)
{
    // The transmitter always has room here (the byte path outlasts a byte on the wire), so the
    // interrupt is taken at once and the mailbox is empty again when this returns.
    spi_data = _dat;
    panel_bus_written = true;
    LL_SPI_EnableIT_TXE(SPI2);
}

void DEV_SPI_Flush(void)
{
    if (!panel_bus_written) {
        return;
    }
    // A disabled peripheral shifts nothing out: its bytes are still to go, so the flag stays.
    while (LL_SPI_IsEnabled(SPI2) != 0U) {
        if ((LL_SPI_GetTxFIFOLevel(SPI2) == LL_SPI_TX_FIFO_EMPTY) &&
            (LL_SPI_IsActiveFlag_BSY(SPI2) == 0U)) {
            panel_bus_written = false;
            return;
        }
    }
}

void Activate_SPI2(void)
{
    LL_SPI_Enable(SPI2);
}

void SPI2_Tx_Callback(void)
{
    LL_SPI_TransmitData8(SPI2, spi_data);
    LL_SPI_DisableIT_TXE(SPI2);
}
