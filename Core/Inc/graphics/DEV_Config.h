// Panel byte path and board lines of the display module: the one-byte transmit through the SPI2
// transmit interrupt, the panel's control pins, the backlight compare register and the touch
// controller's bus address.
#pragma once

#include "board_config.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Panel control lines (port B) and the backlight's compare channel.
#define DEV_RST_PIN RST_Pin
#define DEV_DC_PIN DC_Pin
#define DEV_CS_PIN CS_Pin
#define DEV_PANEL_GPIO_Port GPIOB
#define DEV_BL_TIMER (&htim3)
#define DEV_BL_CHANNEL TIM_CHANNEL_4
// The backlight's compare register; the chip's TIM3->CCR4, reached through the timer handle.
#define DEV_Set_PWM(_Value) __HAL_TIM_SET_COMPARE(DEV_BL_TIMER, DEV_BL_CHANNEL, (_Value))

#define DEV_Digital_Write(_pin, _value)                                                            \
    HAL_GPIO_WritePin(DEV_PANEL_GPIO_Port, (_pin), (_value) == 0 ? GPIO_PIN_RESET : GPIO_PIN_SET)
#define DEV_Delay_ms(__xms) HAL_Delay(__xms)

// Chip select and data/command change only once the bus is idle: the panel reads both lines at
// each byte's last bit.
#define LCD_1IN28_CS_0 (DEV_SPI_Flush(), DEV_Digital_Write(DEV_CS_PIN, 0))
#define LCD_1IN28_CS_1 (DEV_SPI_Flush(), DEV_Digital_Write(DEV_CS_PIN, 1))
#define LCD_1IN28_DC_0 (DEV_SPI_Flush(), DEV_Digital_Write(DEV_DC_PIN, 0))
#define LCD_1IN28_DC_1 (DEV_SPI_Flush(), DEV_Digital_Write(DEV_DC_PIN, 1))
#define LCD_1IN28_RST_0 DEV_Digital_Write(DEV_RST_PIN, 0)
#define LCD_1IN28_RST_1 DEV_Digital_Write(DEV_RST_PIN, 1)

#define DEV_SPI_WRITE(_dat) DEV_SPI_WRite(_dat)

// The touch controller's bus address in 8-bit form (7-bit address shifted left by one).
#define DEV_TOUCH_I2C_ADDR 0x2A
extern uint8_t I2C_ADDR;

// Drives the panel's lines and the touch reset high, starts the backlight PWM and sets the touch
// controller's address. Always returns 0.
int DEV_Module_Init(void);
void DEV_I2C_Init(uint8_t Add);

// Register access to the touch controller at I2C_ADDR on I2C2, each bounded by a 32 ms time-out.
// The write's and the block read's bus results are not examined; a failed single read gives 0.
#define DEV_I2C_TIMEOUT_MS 32
void I2C_Write_Byte(uint8_t Cmd, uint8_t value);
int I2C_Read_Byte(uint8_t Cmd);
void I2C_Read_nByte(uint8_t Cmd, uint8_t *Buf, uint8_t num);

// Posts one byte to the panel bus: the SPI2 transmit interrupt sends it before the caller's next
// statement. Thread level only, with interrupts enabled: the mailbox holds one byte.
void DEV_SPI_WRite(uint8_t _dat);
// Returns once the last posted byte has left the shifter (transmit FIFO empty, SPI2 no longer
// busy), or at once while SPI2 is disabled, as a disabled peripheral shifts nothing out.
void DEV_SPI_Flush(void);
// Enables SPI2; no byte may be written before.
void Activate_SPI2(void);
// SPI2 transmit-empty interrupt: moves the mailbox into the data register and masks itself.
void SPI2_Tx_Callback(void);

#ifdef __cplusplus
}
#endif
