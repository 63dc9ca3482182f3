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
    if (!hal_state::i2c_free(hi2c)) {
        return HAL_BUSY;
    }
    hi2c->Lock = HAL_LOCKED;
    hi2c->State = HAL_I2C_STATE_BUSY;
    disable(hi2c->Instance);
    change(hi2c->Instance);
    enable(hi2c->Instance);
    return hal_state::i2c_release(hi2c, HAL_OK);
}

} // namespace

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *hi2c)
{
    if (hi2c == nullptr) {
        return HAL_ERROR;
    }
    hal_state::open_init(hi2c, hi2c->State == HAL_I2C_STATE_RESET, HAL_I2C_MspInit);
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

// --- Blocking register transfers -------------------------------------------------------------

namespace {

constexpr uint32_t BUS_BUSY_TIMEOUT_MS = 25;

// Begins (START) or continues a transfer of nbytes, ending it with a STOP (AUTOEND), handing
// over to another chunk (RELOAD) or to a repeated START (neither).
void transfer_config(I2C_TypeDef *i2c, uint16_t address, uint32_t nbytes, uint32_t end_mode,
                     uint32_t request)
{
    modify_reg(i2c->CR2,
               I2C_CR2_SADD | I2C_CR2_NBYTES | I2C_CR2_RELOAD | I2C_CR2_AUTOEND | I2C_CR2_RD_WRN |
                   I2C_CR2_START | I2C_CR2_STOP,
               (address & I2C_CR2_SADD) | (nbytes << I2C_CR2_NBYTES_Pos) | end_mode | request);
}

void reset_cr2(I2C_TypeDef *i2c)
{
    i2c->CR2 &=
        ~(I2C_CR2_SADD | I2C_CR2_HEAD10R | I2C_CR2_NBYTES | I2C_CR2_RELOAD | I2C_CR2_RD_WRN);
}

// Chunk of the data phase that still fits one NBYTES count, and how it ends.
uint32_t chunk_of(uint32_t remaining)
{
    return remaining > I2C_NBYTES_MAX ? I2C_NBYTES_MAX : remaining;
}

uint32_t end_of(uint32_t remaining)
{
    return remaining > I2C_NBYTES_MAX ? I2C_CR2_RELOAD : I2C_CR2_AUTOEND;
}

class Transfer {
  public:
    Transfer(I2C_HandleTypeDef *hi2c, uint32_t timeout_ms)
        : hi2c_(hi2c), i2c_(hi2c->Instance), timeout_ms_(timeout_ms), start_(HAL_GetTick())
    {
    }

    // Waits for an ISR flag; a NACK or a bus error ends the transfer at once.
    HAL_StatusTypeDef wait(uint32_t flag)
    {
        for (;;) {
            const uint32_t isr = i2c_->ISR;
            if ((isr & flag) != 0U) {
                return HAL_OK;
            }
            if ((isr & I2C_ISR_NACKF) != 0U) {
                return nack();
            }
            if ((isr & (I2C_ISR_BERR | I2C_ISR_ARLO)) != 0U) {
                i2c_->ICR = I2C_ICR_BERRCF | I2C_ICR_ARLOCF;
                hi2c_->ErrorCode |= HAL_I2C_ERROR_BERR;
                reset_cr2(i2c_);
                return HAL_ERROR;
            }
            if ((HAL_GetTick() - start_) > timeout_ms_) {
                hi2c_->ErrorCode |= HAL_I2C_ERROR_TIMEOUT;
                return HAL_TIMEOUT;
            }
        }
    }

    HAL_StatusTypeDef send_register(uint16_t mem_address, uint16_t mem_size)
    {
        if (mem_size == I2C_MEMADD_SIZE_16BIT) {
            HAL_StatusTypeDef status = wait(I2C_ISR_TXIS);
            if (status != HAL_OK) {
                return status;
            }
            i2c_->TXDR = (uint8_t)(mem_address >> 8);
        }
        const HAL_StatusTypeDef status = wait(I2C_ISR_TXIS);
        if (status == HAL_OK) {
            i2c_->TXDR = (uint8_t)(mem_address & 0xFFU);
        }
        return status;
    }

    // The automatic STOP ends the transfer: its flag is cleared and CR2 left for the next one.
    HAL_StatusTypeDef finish()
    {
        const HAL_StatusTypeDef status = wait(I2C_ISR_STOPF);
        if (status == HAL_OK) {
            i2c_->ICR = I2C_ICR_STOPCF;
            reset_cr2(i2c_);
        }
        return status;
    }

  private:
    // The chip refused a byte: a STOP ends the transfer (by hand unless AUTOEND sends it), the
    // flags are cleared and a byte left in TXDR is flushed.
    HAL_StatusTypeDef nack()
    {
        if ((i2c_->CR2 & I2C_CR2_AUTOEND) == 0U) {
            i2c_->CR2 |= I2C_CR2_STOP;
        }
        while ((i2c_->ISR & I2C_ISR_STOPF) == 0U) {
            if ((HAL_GetTick() - start_) > timeout_ms_) {
                hi2c_->ErrorCode |= HAL_I2C_ERROR_TIMEOUT;
                return HAL_TIMEOUT;
            }
        }
        i2c_->ICR = I2C_ICR_NACKCF | I2C_ICR_STOPCF;
        if ((i2c_->ISR & I2C_ISR_TXE) == 0U) {
            i2c_->ISR = I2C_ISR_TXE;
        }
        reset_cr2(i2c_);
        hi2c_->ErrorCode |= HAL_I2C_ERROR_AF;
        return HAL_ERROR;
    }

    I2C_HandleTypeDef *hi2c_;
    I2C_TypeDef *i2c_;
    uint32_t timeout_ms_;
    uint32_t start_;
};

// Takes the handle for one transfer, once the bus is free.
HAL_StatusTypeDef claim(I2C_HandleTypeDef *hi2c)
{
    if (!hal_state::i2c_free(hi2c)) {
        return HAL_BUSY;
    }
    hi2c->Lock = HAL_LOCKED;
    I2C_TypeDef *const i2c = hi2c->Instance;
    if (wait_for([i2c] { return (i2c->ISR & I2C_ISR_BUSY) == 0U; }, BUS_BUSY_TIMEOUT_MS) !=
        HAL_OK) {
        hi2c->ErrorCode = HAL_I2C_ERROR_TIMEOUT;
        hi2c->Lock = HAL_UNLOCKED;
        return HAL_TIMEOUT;
    }
    hal_state::i2c_busy(hi2c);
    return HAL_OK;
}

HAL_StatusTypeDef release(I2C_HandleTypeDef *hi2c, HAL_StatusTypeDef status)
{
    return hal_state::i2c_release(hi2c, status);
}

uint32_t register_bytes(uint16_t mem_size)
{
    return mem_size == I2C_MEMADD_SIZE_16BIT ? 2U : 1U;
}

} // namespace

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                    uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                    uint16_t Size, uint32_t Timeout)
{
    if (pData == nullptr || Size == 0U) {
        return HAL_ERROR;
    }
    HAL_StatusTypeDef status = claim(hi2c);
    if (status != HAL_OK) {
        return status;
    }
    I2C_TypeDef *const i2c = hi2c->Instance;
    Transfer transfer(hi2c, Timeout);

    // Register address and data go out in one write: the register bytes end in a reload.
    transfer_config(i2c, DevAddress, register_bytes(MemAddSize), I2C_CR2_RELOAD, I2C_CR2_START);
    status = transfer.send_register(MemAddress, MemAddSize);
    if (status == HAL_OK) {
        status = transfer.wait(I2C_ISR_TCR);
    }
    uint32_t remaining = Size;
    while (status == HAL_OK && remaining > 0U) {
        const uint32_t chunk = chunk_of(remaining);
        transfer_config(i2c, DevAddress, chunk, end_of(remaining), 0U);
        for (uint32_t i = 0; i < chunk && status == HAL_OK; i++) {
            status = transfer.wait(I2C_ISR_TXIS);
            if (status == HAL_OK) {
                i2c->TXDR = *pData++;
            }
        }
        remaining -= chunk;
        if (status == HAL_OK && remaining > 0U) {
            status = transfer.wait(I2C_ISR_TCR);
        }
    }
    if (status == HAL_OK) {
        status = transfer.finish();
    }
    return release(hi2c, status);
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                   uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                   uint16_t Size, uint32_t Timeout)
{
    if (pData == nullptr || Size == 0U) {
        return HAL_ERROR;
    }
    HAL_StatusTypeDef status = claim(hi2c);
    if (status != HAL_OK) {
        return status;
    }
    I2C_TypeDef *const i2c = hi2c->Instance;
    Transfer transfer(hi2c, Timeout);

    // The register address is written, then a repeated START turns the bus around for the read.
    transfer_config(i2c, DevAddress, register_bytes(MemAddSize), 0U, I2C_CR2_START);
    status = transfer.send_register(MemAddress, MemAddSize);
    if (status == HAL_OK) {
        status = transfer.wait(I2C_ISR_TC);
    }
    uint32_t remaining = Size;
    uint32_t request = I2C_CR2_START | I2C_CR2_RD_WRN;
    while (status == HAL_OK && remaining > 0U) {
        const uint32_t chunk = chunk_of(remaining);
        transfer_config(i2c, DevAddress, chunk, end_of(remaining), request);
        request = I2C_CR2_RD_WRN;
        for (uint32_t i = 0; i < chunk && status == HAL_OK; i++) {
            status = transfer.wait(I2C_ISR_RXNE);
            if (status == HAL_OK) {
                *pData++ = (uint8_t)i2c->RXDR;
            }
        }
        remaining -= chunk;
        if (status == HAL_OK && remaining > 0U) {
            status = transfer.wait(I2C_ISR_TCR);
        }
    }
    if (status == HAL_OK) {
        status = transfer.finish();
    }
    return release(hi2c, status);
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                        uint32_t Trials, uint32_t Timeout)
{
    HAL_StatusTypeDef status = claim(hi2c);
    if (status != HAL_OK) {
        return status;
    }
    I2C_TypeDef *const i2c = hi2c->Instance;
    for (uint32_t trial = 0; trial < Trials; trial++) {
        // The address alone, no data: the STOP follows the acknowledge or the NACK.
        transfer_config(i2c, DevAddress, 0U, I2C_CR2_AUTOEND, I2C_CR2_START);
        if (wait_for([i2c] { return (i2c->ISR & (I2C_ISR_STOPF | I2C_ISR_NACKF)) != 0U; },
                     Timeout) != HAL_OK) {
            hi2c->ErrorCode |= HAL_I2C_ERROR_TIMEOUT;
            return release(hi2c, HAL_TIMEOUT);
        }
        const bool acknowledged = (i2c->ISR & I2C_ISR_NACKF) == 0U;
        if (!acknowledged &&
            wait_for([i2c] { return (i2c->ISR & I2C_ISR_STOPF) != 0U; }, Timeout) != HAL_OK) {
            hi2c->ErrorCode |= HAL_I2C_ERROR_TIMEOUT;
            return release(hi2c, HAL_TIMEOUT);
        }
        i2c->ICR = I2C_ICR_NACKCF | I2C_ICR_STOPCF;
        reset_cr2(i2c);
        if (acknowledged) {
            return release(hi2c, HAL_OK);
        }
    }
    hi2c->ErrorCode |= HAL_I2C_ERROR_AF;
    return release(hi2c, HAL_ERROR);
}
