// I2C buses: timing, own addresses and the noise filters. The filters and the timing only change
// while the peripheral is disabled (PE = 0).
#include "target_internal.h"

namespace {

constexpr uint32_t DIGITAL_FILTER_MAX = 0xFU;

void disable(I2C_TypeDef *i2c)
{
    i2c->CR1 &= ~I2C_CR1_PE;
}

void enable(I2C_TypeDef *i2c)
{
    i2c->CR1 |= I2C_CR1_PE;
}

// Runs one filter change under the handle's lock with the peripheral disabled.
template <typename Change> HAL_StatusTypeDef reconfigure(I2C_HandleTypeDef *hi2c, Change change)
{
    if (hi2c->State != HAL_I2C_STATE_READY) {
        return HAL_BUSY;
    }
    if (hi2c->Lock == HAL_LOCKED) {
        return HAL_BUSY;
    }
    hi2c->Lock = HAL_LOCKED;
    hi2c->State = HAL_I2C_STATE_BUSY;
    disable(hi2c->Instance);
    change(hi2c->Instance);
    enable(hi2c->Instance);
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Lock = HAL_UNLOCKED;
    return HAL_OK;
}

} // namespace

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *hi2c)
{
    if (hi2c == nullptr) {
        return HAL_ERROR;
    }
    if (hi2c->State == HAL_I2C_STATE_RESET) {
        hi2c->Lock = HAL_UNLOCKED;
        HAL_I2C_MspInit(hi2c);
    }
    hi2c->State = HAL_I2C_STATE_BUSY;
    I2C_TypeDef *const i2c = hi2c->Instance;
    const I2C_InitTypeDef &init = hi2c->Init;

    disable(i2c);
    i2c->TIMINGR = init.Timing & I2C_TIMINGR_MASK;

    i2c->OAR1 &= ~I2C_OAR1_OA1EN;
    if (init.AddressingMode == I2C_ADDRESSINGMODE_7BIT) {
        i2c->OAR1 = I2C_OAR1_OA1EN | init.OwnAddress1;
    } else {
        i2c->OAR1 = I2C_OAR1_OA1EN | I2C_OAR1_OA1MODE | init.OwnAddress1;
    }

    // As a master: 10-bit addressing if asked, a STOP after the last byte, NACK to end reads.
    i2c->CR2 = ((init.AddressingMode == I2C_ADDRESSINGMODE_10BIT) ? I2C_CR2_ADD10 : 0U) |
               I2C_CR2_AUTOEND | I2C_CR2_NACK;

    i2c->OAR2 &= ~I2C_OAR2_OA2EN;
    i2c->OAR2 =
        init.DualAddressMode | init.OwnAddress2 | (init.OwnAddress2Masks << I2C_OAR2_OA2MSK_Pos);

    i2c->CR1 = init.GeneralCallMode | init.NoStretchMode;
    enable(i2c);

    hi2c->ErrorCode = 0U;
    hi2c->State = HAL_I2C_STATE_READY;
    return HAL_OK;
}

__attribute__((weak)) void HAL_I2C_MspInit(I2C_HandleTypeDef *hi2c)
{
    (void)hi2c;
}

HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef *hi2c, uint32_t AnalogFilter)
{
    return reconfigure(hi2c, [AnalogFilter](I2C_TypeDef *i2c) {
        modify_reg(i2c->CR1, I2C_CR1_ANFOFF, AnalogFilter & I2C_CR1_ANFOFF);
    });
}

HAL_StatusTypeDef HAL_I2CEx_ConfigDigitalFilter(I2C_HandleTypeDef *hi2c, uint32_t DigitalFilter)
{
    if (DigitalFilter > DIGITAL_FILTER_MAX) {
        return HAL_ERROR;
    }
    return reconfigure(hi2c, [DigitalFilter](I2C_TypeDef *i2c) {
        modify_reg(i2c->CR1, I2C_CR1_DNF, DigitalFilter << I2C_CR1_DNF_Pos);
    });
}

// Transfers on these buses are blocking; an event interrupt outside one is spurious. Its sources
// are masked and its flags cleared so that it cannot repeat.
void HAL_I2C_EV_IRQHandler(I2C_HandleTypeDef *hi2c)
{
    I2C_TypeDef *const i2c = hi2c->Instance;
    i2c->CR1 &= ~I2C_CR1_EVENT_IRQS;
    i2c->ICR = I2C_ICR_ADDRCF | I2C_ICR_NACKCF | I2C_ICR_STOPCF;
}
