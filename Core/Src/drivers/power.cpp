// Charger link: one presence read at start-up, one fault-register read per charger interrupt.
#include "power.h"

namespace {

constexpr uint32_t INIT_TIMEOUT_MS = 100;
constexpr uint32_t FAULT_TIMEOUT_MS = 10;

} // namespace

HAL_StatusTypeDef POWER_Init(POWER *pwr, I2C_HandleTypeDef *i2c)
{
    pwr->i2c = i2c;
    uint8_t value = 0;
    return HAL_I2C_Mem_Read(i2c, I2C_ADDR, REG_ISC, I2C_MEMADD_SIZE_8BIT, &value, 1,
                            INIT_TIMEOUT_MS);
}

HAL_StatusTypeDef POWER_ReadFault(POWER *pwr, uint8_t *fault)
{
    return HAL_I2C_Mem_Read(pwr->i2c, I2C_ADDR, REG_FAULT, I2C_MEMADD_SIZE_8BIT, fault, 1,
                            FAULT_TIMEOUT_MS);
}
