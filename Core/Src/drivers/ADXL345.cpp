// ADXL345 driver. Samples arrive from the chip's FIFO in bursts of 32; each sample's magnitude goes
// into the ring of 96 that the step detector (Core/Src/steps, chosen at build time) consumes.
#include "ADXL345.h"

#include <math.h>
#include <string.h>

namespace {

constexpr uint32_t BUS_TIMEOUT_MS = 100;
constexpr uint8_t SAMPLE_BYTES = 6;

constexpr uint8_t WRONG_IDENTITY = 255;

// Configuration, written one byte per transfer in this order.
constexpr uint8_t POWER_CTL_STANDBY = 0x00;
constexpr uint8_t POWER_CTL_MEASURE = 0x08;
constexpr uint8_t INT_MAP_ALL_INT1 = 0x00;
constexpr uint8_t DATA_FORMAT_LEFT_10BIT_2G = 0x04; // active-high interrupts, ±2 g
constexpr uint8_t BW_RATE_50HZ = 0x09;
constexpr uint8_t OFSX_VALUE = 0x00;
constexpr uint8_t OFSY_VALUE = 0x00;
constexpr uint8_t OFSZ_VALUE = 0x04;         // +4 offset steps of 15.6 mg
constexpr uint8_t FIFO_CTL_FIFO_WM31 = 0x5F; // FIFO mode, watermark 31
constexpr uint8_t INT_ENABLE_WATERMARK = 0x02;

// 10-bit left-justified samples: the high byte holds bits 9..2, the low byte's top two bits 1..0.
constexpr uint16_t LOW_BYTE_DATA_MASK = 0xC0;
constexpr unsigned JUSTIFY_SHIFT = 6;
constexpr uint16_t COUNT_MASK = 0x3FF;
constexpr uint16_t COUNT_SIGN = 0x200;
constexpr uint16_t SIGN_EXTENSION = 0xFC00;

constexpr double MS2_PER_COUNT = 0.0383203125; // 9.81 m/s^2 per 256 counts

inline uint8_t ring(int position)
{
    return static_cast<uint8_t>((position % NUMBER_OF_SAMPLES + NUMBER_OF_SAMPLES) %
                                NUMBER_OF_SAMPLES);
}

uint8_t count_failure(HAL_StatusTypeDef status)
{
    return status == HAL_OK ? 0 : 1;
}

// Magnitude of the stored vector, in double precision, then pushed as a float.
void push_magnitude(ADXL345 *dev)
{
    const double x = dev->acc_data[0];
    const double y = dev->acc_data[1];
    const double z = dev->acc_data[2];
    dev->mags[dev->write_index] = static_cast<float>(sqrt((x * x + y * y) + z * z));
    dev->write_index = ring(dev->write_index + 1);
    dev->length = ring(dev->length + 1);
}

int16_t axis_count(const uint8_t *low_high)
{
    const uint16_t low = low_high[0];
    const uint16_t high = low_high[1];
    return ADXL345_ConvertData(
        static_cast<uint16_t>((high * 256U + (low & LOW_BYTE_DATA_MASK)) >> JUSTIFY_SHIFT));
}

} // namespace

HAL_StatusTypeDef ADXL345_ReadRegister(ADXL345 *dev, uint8_t reg, uint8_t *data)
{
    return HAL_I2C_Mem_Read(dev->i2cHandle, ADXL345_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data, 1,
                            BUS_TIMEOUT_MS);
}

HAL_StatusTypeDef ADXL345_ReadRegisters(ADXL345 *dev, uint8_t reg, uint8_t *data, uint8_t length)
{
    return HAL_I2C_Mem_Read(dev->i2cHandle, ADXL345_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data,
                            length, BUS_TIMEOUT_MS);
}

HAL_StatusTypeDef ADXL345_WriteRegister(ADXL345 *dev, uint8_t reg, uint8_t *data)
{
    return HAL_I2C_Mem_Write(dev->i2cHandle, ADXL345_I2C_ADDR, reg, I2C_MEMADD_SIZE_8BIT, data, 1,
                             BUS_TIMEOUT_MS);
}

int16_t ADXL345_ConvertData(uint16_t raw_data)
{
    uint16_t value = raw_data & COUNT_MASK;
    if ((value & COUNT_SIGN) != 0) {
        value |= SIGN_EXTENSION;
    }
    return static_cast<int16_t>(value);
}

uint8_t ADXL345_Init(ADXL345 *dev, I2C_HandleTypeDef *i2cHandle)
{
    dev->i2cHandle = i2cHandle;
    for (float &a : dev->acc_data) {
        a = 0.0f;
    }
    for (float &m : dev->mags) {
        m = 0.0f;
    }
    dev->distance = 0.0f;
    memset(dev->peaks, 0, sizeof dev->peaks);
    memset(dev->widths, 0, sizeof dev->widths);
    memset(dev->wd_first_step, 0, sizeof dev->wd_first_step);
    memset(dev->start_vector, 0, sizeof dev->start_vector);
    memset(dev->end_vector, 0, sizeof dev->end_vector);
    dev->stationary = 0;
    dev->length = 0;
    dev->step_number = 0;
    dev->write_index = 0;
    dev->read_index = 0;
    dev->hourly_step_number = 0;
    dev->init = 1;
    dev->maxima_index = ADXL345_NO_MAXIMUM;

    uint8_t failures = 0;

    uint8_t identity = 0;
    failures += count_failure(ADXL345_ReadRegister(dev, ADXL345_REG_DEVID, &identity));
    if (identity != ADXL345_DEVICE_ID) {
        return WRONG_IDENTITY;
    }

    uint8_t value = POWER_CTL_STANDBY;
    (void)ADXL345_WriteRegister(dev, ADXL345_REG_POWER_CTL, &value);

    // Samples left in the FIFO from before this start would hold the watermark interrupt line
    // high, and no rising edge would ever come; drain them into the ring.
    uint8_t source = 0;
    (void)ADXL345_ReadRegister(dev, ADXL345_REG_INT_SOURCE, &source);
    if ((source & ADXL345_INT_WATERMARK) != 0) {
        for (int i = 0; i < FIFO_SAMPLES; i++) {
            (void)ADXL345_ReadAccelerations(dev);
        }
    } else if ((source & ADXL345_INT_INACTIVITY) != 0) {
        (void)ADXL345_ReadAccelerations(dev);
    }
    (void)ADXL345_ReadRegister(dev, ADXL345_REG_INT_SOURCE, &source);

    struct RegisterValue {
        uint8_t reg;
        uint8_t value;
    };
    static const RegisterValue configuration[] = {
        {ADXL345_REG_INT_MAP, INT_MAP_ALL_INT1},
        {ADXL345_REG_DATA_FORMAT, DATA_FORMAT_LEFT_10BIT_2G},
        {ADXL345_REG_BW_RATE, BW_RATE_50HZ},
        {ADXL345_REG_OFSX, OFSX_VALUE},
        {ADXL345_REG_OFSY, OFSY_VALUE},
        {ADXL345_REG_OFSZ, OFSZ_VALUE},
        {ADXL345_REG_FIFO_CTL, FIFO_CTL_FIFO_WM31},
        {ADXL345_REG_BW_RATE, BW_RATE_50HZ},
        {ADXL345_REG_INT_ENABLE, INT_ENABLE_WATERMARK},
        {ADXL345_REG_POWER_CTL, POWER_CTL_MEASURE},
    };
    for (const RegisterValue &entry : configuration) {
        value = entry.value;
        failures += count_failure(ADXL345_WriteRegister(dev, entry.reg, &value));
    }
    return failures;
}

HAL_StatusTypeDef ADXL345_ReadAccelerations(ADXL345 *dev)
{
    uint8_t bytes[SAMPLE_BYTES] = {};
    const HAL_StatusTypeDef status =
        ADXL345_ReadRegisters(dev, ADXL345_REG_DATAX0, bytes, SAMPLE_BYTES);
    // After a failed transfer the buffer holds nothing trustworthy: the previous vector stays
    // and its magnitude is pushed again, so the ring keeps one entry per sample instant.
    if (status == HAL_OK) {
        const int16_t x = axis_count(&bytes[0]);
        const int16_t y = axis_count(&bytes[2]);
        const int16_t z = static_cast<int16_t>(-axis_count(&bytes[4]));
        dev->acc_data[0] = static_cast<float>(static_cast<double>(x) * MS2_PER_COUNT);
        dev->acc_data[1] = static_cast<float>(static_cast<double>(y) * MS2_PER_COUNT);
        dev->acc_data[2] = static_cast<float>(static_cast<double>(z) * MS2_PER_COUNT);
    }
    push_magnitude(dev);
    return status;
}
