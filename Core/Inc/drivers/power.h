// Charger link: the charger on I2C1 runs on its own settings; the watch checks that it answers at
// start-up and reads its fault register when its interrupt line signals.
#pragma once

#include "stm32f3xx_hal.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_ADDR (0x09 << 1) // 7-bit address 0x09, shifted left

// Register map.
#define REG_ISC 0x0 // input source control
#define REG_POWERON 0x1
#define REG_CURR_CNTRL 0x2
#define REG_DISCHRG_CNTRL 0x3
#define REG_VOLTAGE_CNTRL 0x4
#define REG_CHARGE_TERM 0x5
#define REG_MISC 0x6
#define REG_STATUS 0x7
#define REG_FAULT 0x8

typedef struct {
    I2C_HandleTypeDef *i2c; // borrowed bus, owned by the board configuration
} POWER;

static_assert(sizeof(POWER) == sizeof(I2C_HandleTypeDef *), "one borrowed handle");

extern POWER pwr;

// Binds the bus and reads the input source register once to see the charger answer.
HAL_StatusTypeDef POWER_Init(POWER *pwr, I2C_HandleTypeDef *i2c);
// Reads the fault register (10 ms time-out: the loop must not wait long on the charger).
HAL_StatusTypeDef POWER_ReadFault(POWER *pwr, uint8_t *fault);

#ifdef __cplusplus
}
#endif
