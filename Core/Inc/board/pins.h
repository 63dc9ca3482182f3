// Pin map of the board: each line as a pair of pin and port, and the interrupt line of each
// sensor input that signals through an external interrupt.
#pragma once

#include "stm32f3xx_hal.h"

#define HC05_MODE_Pin GPIO_PIN_4
#define HC05_MODE_GPIO_Port GPIOA
#define HC05_RESET_Pin GPIO_PIN_5
#define HC05_RESET_GPIO_Port GPIOA
#define MAX30101_INT_Pin GPIO_PIN_6
#define MAX30101_INT_GPIO_Port GPIOA
#define MAX30101_INT_EXTI_IRQn EXTI9_5_IRQn
#define TP_RST_Pin GPIO_PIN_7
#define TP_RST_GPIO_Port GPIOA
#define BAT_INT_Pin GPIO_PIN_11
#define BAT_INT_GPIO_Port GPIOA
#define BAT_INT_EXTI_IRQn EXTI15_10_IRQn
#define EEPROM_WP_Pin GPIO_PIN_12
#define EEPROM_WP_GPIO_Port GPIOA
#define TP_INT_Pin GPIO_PIN_0
#define TP_INT_GPIO_Port GPIOB
#define TP_INT_EXTI_IRQn EXTI0_IRQn
#define RST_Pin GPIO_PIN_2
#define RST_GPIO_Port GPIOB
#define HC05_STATUS_Pin GPIO_PIN_4
#define HC05_STATUS_GPIO_Port GPIOB
#define HC05_DISC_Pin GPIO_PIN_5
#define HC05_DISC_GPIO_Port GPIOB
#define DC_Pin GPIO_PIN_10
#define DC_GPIO_Port GPIOB
#define CS_Pin GPIO_PIN_11
#define CS_GPIO_Port GPIOB
#define ADXL345_INT_Pin GPIO_PIN_12
#define ADXL345_INT_GPIO_Port GPIOB
#define ADXL345_INT_EXTI_IRQn EXTI15_10_IRQn
