// Board configuration: the peripheral handles, the clock tree and peripheral set-up run once at
// start-up (board_config.cpp), the pin helper of the per-peripheral set-up, and the SPI2 transmit
// interrupt's mailbox. The handles are globals of the application module; the drivers borrow them.
#pragma once

#include "error_handler.h"
#include "pins.h"
#include "stm32f3xx_hal.h"
#include "stm32f3xx_ll_bus.h"
#include "stm32f3xx_ll_gpio.h"
#include "stm32f3xx_ll_spi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern ADC_HandleTypeDef hadc1;
extern I2C_HandleTypeDef hi2c1; // EEPROM, charger, pulse sensor
extern I2C_HandleTypeDef hi2c2; // accelerometer, touch controller
extern RTC_HandleTypeDef hrtc;
extern TIM_HandleTypeDef htim3;   // backlight PWM
extern UART_HandleTypeDef huart1; // Bluetooth module
extern UART_HandleTypeDef huart2;
extern DMA_HandleTypeDef hdma_usart1_rx;

extern volatile uint8_t spi_data; // one-byte mailbox of the panel's SPI2 transmit interrupt

void SystemClock_Config(void);
void MX_GPIO_Init(void);
void MX_DMA_Init(void);
void MX_ADC1_Init(void);
void MX_SPI2_Init(void);
void MX_USART2_UART_Init(void);
void MX_RTC_Init(void);
void MX_I2C2_Init(void);
void MX_USART1_UART_Init(void);
void MX_I2C1_Init(void);
void MX_TIM3_Init(void);
void HAL_TIM_MspPostInit(TIM_HandleTypeDef *htim);
// One HAL_GPIO_Init of the pins named; alternate is 0 for plain lines.
void configure_pins(GPIO_TypeDef *port, uint32_t pins, uint32_t mode, uint32_t pull, uint32_t speed,
                    uint32_t alternate);

#ifdef __cplusplus
}
#endif
