// ADXL345 driver and step detector. Samples arrive from the chip's FIFO in bursts of 32; each
// sample's magnitude goes into a ring of 96 that the detection pass smooths in place and scans for
// walking peaks.
#include "ADXL345.h"

#include "critical_section.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t BUS_TIMEOUT_MS = 100;
constexpr uint8_t SAMPLE_BYTES = 6;

constexpr uint8_t WRONG_IDENTITY = 255;
constexpr uint8_t NO_MAXIMUM = 255;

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

constexpr float STEP_CEILING = 16.0f; // a step's maximum lies below this magnitude, m/s^2
constexpr float MIN_RISE = 6.0f;      // a step rises more than this over the trough before it
constexpr uint8_t MIN_SPACING = 21;   // positions between maxima, both ends admissible
constexpr uint8_t MAX_SPACING = 59;
constexpr double STEP_LENGTH_M = 0.762;
constexpr uint8_t BOUT_END_PASSES = 2;          // the bout ends once `stationary` exceeds this
constexpr uint8_t RAW_POSITIONS_FIRST_PASS = 7; // the first pass smooths after i = 7
constexpr int SMOOTH_HALF = SMOOTH_WINDOW / 2;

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

// The clock tick zeroes both counters from the RTC alarm interrupt; masking keeps a reset from
// landing between the read and the write of an increment.
void count_step(ADXL345 *dev)
{
    {
        CriticalSection masked;
        dev->step_number = dev->step_number + 1;
        dev->hourly_step_number = static_cast<uint16_t>(dev->hourly_step_number + 1);
    }
    dev->distance = static_cast<float>(static_cast<double>(dev->distance) + STEP_LENGTH_M);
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
    dev->maxima_index = NO_MAXIMUM;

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

uint8_t ADXL345_SmoothData(ADXL345 *dev)
{
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        const int p = dev->read_index + i;
        if (dev->init == 0) {
            float sum = 0.0f;
            for (int k = -SMOOTH_HALF; k <= SMOOTH_HALF; k++) {
                sum = sum + dev->mags[ring(p + k)];
            }
            dev->mags[ring(p)] = sum / static_cast<float>(SMOOTH_WINDOW);
        } else if (i > RAW_POSITIONS_FIRST_PASS - 1) {
            // The first pass has no smoothed history behind its first positions.
            dev->init = 0;
        }
    }
    return 1;
}

float ADXL345_FindMin(ADXL345 *dev, uint8_t index)
{
    // The lowest examined value stands in for a trough when the dip has a flat bottom.
    float lowest_trough = 0.0f;
    bool trough_found = false;
    float lowest_examined = dev->mags[index];
    for (int p = index; ring(p) != dev->maxima_index && index - p < NUMBER_OF_SAMPLES; p--) {
        const float value = dev->mags[ring(p)];
        if (value < lowest_examined) {
            lowest_examined = value;
        }
        if (value < dev->mags[ring(p - 1)] && value < dev->mags[ring(p + 1)] &&
            (!trough_found || value < lowest_trough)) {
            lowest_trough = value;
            trough_found = true;
        }
    }
    const uint8_t abs_minimum =
        static_cast<uint8_t>(trough_found ? lowest_trough : lowest_examined);
    return static_cast<float>(abs_minimum);
}

void ADXL345_HandlePrint(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    (void)huart2;
    if (mode == 0) {
        return;
    }
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        printf("%4.2f\r\n", static_cast<double>(dev->mags[ring(dev->read_index + i)]));
    }
}

uint8_t ADXL345_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode)
{
    (void)ADXL345_SmoothData(dev);

    uint8_t found_max = 0;
    for (int i = 0; i < PEAK_DETECT_WINDOW; i++) {
        const uint8_t p = ring(dev->read_index + i);
        const float m = dev->mags[p];
        dev->peaks[p] = 0;
        dev->widths[p] = 0;
        found_max = 0;

        if (!(m > dev->mags[ring(p - 1)] && m > dev->mags[ring(p + 1)] && m > STEP_THRESHOLD &&
              m < STEP_CEILING)) {
            continue;
        }
        found_max = 1;
        dev->stationary = 0;

        if (dev->maxima_index == NO_MAXIMUM) {
            dev->maxima_index = p;
            dev->wd_first_step[0] = 1;
            dev->wd_first_step[1] = p;
        }
        const uint8_t width = ring(p - dev->maxima_index);
        if (width >= MIN_SPACING && width <= MAX_SPACING) {
            const float min = ADXL345_FindMin(dev, p);
            if (m - min > MIN_RISE) {
                count_step(dev);
                dev->peaks[p] = 1;
                if (dev->wd_first_step[0] != 0) {
                    // The bout's first maximum is confirmed by its first counted step.
                    count_step(dev);
                    dev->wd_first_step[0] = 0;
                }
            }
        }
        dev->maxima_index = p;
    }
    if (found_max == 0) {
        dev->stationary = static_cast<uint8_t>(dev->stationary + 1);
    }

    ADXL345_HandlePrint(dev, huart2, mode);

    dev->read_index = ring(dev->read_index + PEAK_DETECT_WINDOW);
    dev->length = static_cast<uint8_t>(dev->length - PEAK_DETECT_WINDOW);
    if (dev->stationary > BOUT_END_PASSES) {
        dev->maxima_index = NO_MAXIMUM;
    }
    return 1;
}
