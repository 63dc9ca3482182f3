// MAX30100 driver. Every FIFO-almost-full interrupt, the loop drains the chip's FIFO into a
// 240-sample infrared buffer; each time the buffer fills, the heart-rate estimator built in
// (Core/Src/hr, WRIST_HR) turns it into beats per minute and adds it to the hour here.
#include "MAX30100.h"

#include "critical_section.h"

#include <string.h>

namespace {

constexpr uint32_t BUS_TIMEOUT_MS = 100;
constexpr uint8_t WRONG_IDENTITY = 255;
constexpr uint8_t POINTER_MASK = MAX30100_FIFO_DEPTH - 1;
// Longer than one sample period on the millisecond tick.
constexpr uint32_t SAMPLE_PERIOD_MS = (1000 + SAMPLE_RATE - 1) / SAMPLE_RATE + 1;

// Configuration. Infrared alone is enough for the pulse, and leaving the red LED dark halves the
// LED energy. On the wrist the light returns through skin over little perfused tissue, so the
// pulse is a small ripple on a large DC level: the longest pulse (1600 us) integrates the most
// light and gives 16-bit conversions, which the buffer's 16-bit entries carry in full. 27.1 mA
// lights the wrist well enough for that ripple while leaving the DC level below full scale on
// pale skin, and at 50 samples per second costs about 2.2 mA on average.
constexpr uint8_t MODE_CONF_HR = MAX30100_MODE_HR;
constexpr uint8_t SPO2_CONF_50SPS_16BIT = MAX30100_SPO2_HI_RES_EN |
                                          (MAX30100_SPO2_SR_50 << MAX30100_SPO2_SR_SHIFT) |
                                          MAX30100_LED_PW_1600US;
constexpr uint8_t LED_CONF_IR_ONLY =
    (MAX30100_LED_0MA << MAX30100_LED_RED_SHIFT) | MAX30100_LED_27_1MA;
constexpr uint8_t INT_ENABLE_A_FULL = MAX30100_INT_A_FULL;

// A conversion takes 29 ms; twice that before giving up on the chip.
constexpr uint32_t TEMP_POLL_MS = 1;
constexpr int TEMP_POLLS = 60;

// The buffer that raw_samples refers to: one per watch, bound by MAX30100_Init.
uint16_t sample_buffer[SAMPLE_SIZE];

uint8_t count_failure(HAL_StatusTypeDef status)
{
    return status == HAL_OK ? 0 : 1;
}

} // namespace

HAL_StatusTypeDef MAX30100_ReadRegister(MAX30100 *dev, uint8_t reg, uint8_t *data)
{
    return HAL_I2C_Mem_Read(dev->i2cHandle, MAX30100_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data, 1,
                            BUS_TIMEOUT_MS);
}

HAL_StatusTypeDef MAX30100_ReadRegisters(MAX30100 *dev, uint8_t reg, uint8_t *data, uint8_t length)
{
    return HAL_I2C_Mem_Read(dev->i2cHandle, MAX30100_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data,
                            length, BUS_TIMEOUT_MS);
}

HAL_StatusTypeDef MAX30100_WriteRegister(MAX30100 *dev, uint8_t reg, uint8_t *data)
{
    return HAL_I2C_Mem_Write(dev->i2cHandle, MAX30100_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data, 1,
                             BUS_TIMEOUT_MS);
}

uint8_t MAX30100_Init(MAX30100 *dev, I2C_HandleTypeDef *i2cHandle)
{
    memset(dev, 0, sizeof *dev);
    dev->i2cHandle = i2cHandle;
    // Bound even when the chip is missing, so no later read can write through a null pointer.
    dev->raw_samples = sample_buffer;
    memset(sample_buffer, 0, sizeof sample_buffer);

    uint8_t failures = 0;
    uint8_t identity = 0;
    failures += count_failure(MAX30100_ReadRegister(dev, MAX30100_REG_PART_ID, &identity));
    if (identity != MAX30100_PART_ID) {
        return WRONG_IDENTITY;
    }

    struct RegisterValue {
        uint8_t reg;
        uint8_t value;
    };
    // Reset first: the chip keeps its configuration across a restart of the watch. The FIFO is
    // emptied after the mode is set so that the first almost-full interrupt covers 15 fresh
    // samples.
    static const RegisterValue configuration[] = {
        {MAX30100_REG_MODE_CONF, MAX30100_MODE_RESET},
        {MAX30100_REG_INT_ENABLE, INT_ENABLE_A_FULL},
        {MAX30100_REG_SPO2_CONF, SPO2_CONF_50SPS_16BIT},
        {MAX30100_REG_LED_CONF, LED_CONF_IR_ONLY},
        {MAX30100_REG_MODE_CONF, MODE_CONF_HR},
        {MAX30100_REG_FIFO_WR, 0},
        {MAX30100_REG_FIFO_OF, 0},
        {MAX30100_REG_FIFO_RD, 0},
    };
    for (const RegisterValue &entry : configuration) {
        uint8_t value = entry.value;
        failures += count_failure(MAX30100_WriteRegister(dev, entry.reg, &value));
    }
    // The power-ready flag holds the interrupt line low from power-up until the status is read;
    // reading it now lets the first almost-full interrupt make a falling edge.
    uint8_t status = 0;
    failures += count_failure(MAX30100_ReadRegister(dev, MAX30100_REG_INT, &status));
    return failures;
}

HAL_StatusTypeDef MAX30100_ReadTemp(MAX30100 *dev)
{
    uint8_t mode = 0;
    HAL_StatusTypeDef status = MAX30100_ReadRegister(dev, MAX30100_REG_MODE_CONF, &mode);
    if (status != HAL_OK) {
        return status;
    }
    mode = static_cast<uint8_t>(mode | MAX30100_MODE_TEMP_EN);
    status = MAX30100_WriteRegister(dev, MAX30100_REG_MODE_CONF, &mode);
    if (status != HAL_OK) {
        return status;
    }
    for (int poll = 0; (mode & MAX30100_MODE_TEMP_EN) != 0; poll++) {
        if (poll == TEMP_POLLS) {
            return HAL_TIMEOUT;
        }
        HAL_Delay(TEMP_POLL_MS);
        status = MAX30100_ReadRegister(dev, MAX30100_REG_MODE_CONF, &mode);
        if (status != HAL_OK) {
            return status;
        }
    }
    uint8_t reading[2] = {};
    status = MAX30100_ReadRegisters(dev, MAX30100_REG_TEMP_INT, reading, sizeof reading);
    if (status == HAL_OK) {
        dev->temp_int = reading[0];
        dev->temp_frac = reading[1];
    }
    return status;
}

HAL_StatusTypeDef MAX30100_ReadHR(MAX30100 *dev)
{
    if (dev->raw_samples == nullptr) {
        return HAL_ERROR;
    }
    uint8_t wr_ptr = 0;
    uint8_t rd_ptr = 0;
    const HAL_StatusTypeDef wr_status = MAX30100_ReadRegister(dev, MAX30100_REG_FIFO_WR, &wr_ptr);
    HAL_StatusTypeDef status = MAX30100_ReadRegister(dev, MAX30100_REG_FIFO_RD, &rd_ptr);
    // Without both pointers the count is unknown: reading a guess would fill the buffer with
    // samples the chip never made.
    if (wr_status != HAL_OK) {
        return wr_status;
    }
    if (status != HAL_OK) {
        return status;
    }
    // The pointers are 4-bit fields; a corrupted upper nibble must not inflate the count.
    wr_ptr &= POINTER_MASK;
    rd_ptr &= POINTER_MASK;
    int num_samples = wr_ptr >= rd_ptr ? wr_ptr - rd_ptr : wr_ptr - rd_ptr + MAX30100_FIFO_DEPTH;
    if (num_samples == 0) {
        // Equal pointers mean empty, or full: a FIFO served late holds 16, and left unread it
        // would never raise its almost-full interrupt again. Once a sample was lost the overflow
        // counter tells; a FIFO that is just full loses the next sample within one sample
        // period, so a counter still at 0 is asked once more after that.
        uint8_t overflow = 0;
        if (MAX30100_ReadRegister(dev, MAX30100_REG_FIFO_OF, &overflow) == HAL_OK &&
            (overflow & POINTER_MASK) == 0) {
            HAL_Delay(SAMPLE_PERIOD_MS);
            if (MAX30100_ReadRegister(dev, MAX30100_REG_FIFO_OF, &overflow) != HAL_OK) {
                overflow = 0;
            }
        }
        if ((overflow & POINTER_MASK) != 0) {
            num_samples = MAX30100_FIFO_DEPTH;
        }
    }

    // A failed transfer leaves nothing trustworthy in the transfer buffer, so the sample is
    // formed from the last bytes that did arrive: the previous sample's, or all ones.
    uint8_t sample[MAX30100_SAMPLE_BYTES];
    memset(sample, 0xFF, sizeof sample);
    for (int n = 0; n < num_samples; n++) {
        uint8_t transfer[MAX30100_SAMPLE_BYTES];
        memset(transfer, 0xFF, sizeof transfer);
        status = HAL_I2C_Mem_Read(dev->i2cHandle, MAX30100_I2C_ADDR, MAX30100_REG_DATA,
                                  I2C_MEMADD_SIZE_8BIT, transfer, sizeof transfer, BUS_TIMEOUT_MS);
        if (status == HAL_OK) {
            memcpy(sample, transfer, sizeof sample);
        }
        // Infrared high byte first; the red bytes are not used.
        dev->raw_samples[dev->write_index] = static_cast<uint16_t>(sample[0] * 256U + sample[1]);
        dev->write_index = static_cast<uint8_t>(dev->write_index + 1);
        if (dev->write_index >= SAMPLE_SIZE) {
            dev->of = 1;
            dev->write_index = 0;
        }
    }
    return status;
}

// The clock tick takes and zeroes the pair from the RTC alarm interrupt; masking keeps it from
// taking a sum without its count, or zeroing between the read and the write of the sum.
void MAX30100_AddToHour(MAX30100 *dev, float heart_rate)
{
    CriticalSection masked;
    dev->hourly_avg = static_cast<uint32_t>(static_cast<float>(dev->hourly_avg) + heart_rate);
    dev->hourly_counter = static_cast<uint16_t>(dev->hourly_counter + 1);
}
