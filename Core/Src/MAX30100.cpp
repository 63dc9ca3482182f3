// MAX30100 driver and heart-rate estimate. Every FIFO-almost-full interrupt, the loop drains the
// chip's FIFO into a 240-sample infrared buffer; each time the buffer fills, the chain removes the
// DC level, smooths the pulse wave and turns the spacing of its peaks into beats per minute.
#include "MAX30100.h"

#include "critical_section.h"
#include "sum_in_order.h"

#include <stdlib.h>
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

// Peak and trough analysis.
constexpr int SCAN_FIRST = 2;
constexpr int SCAN_LAST = SAMPLE_SIZE - 3; // positions with two neighbours on either side
constexpr int MIN_DESCENT = 6;             // samples from a peak to the first rise, exclusive
constexpr float MIN_DROP = 10.0f;          // height of a peak over that rise, exclusive
constexpr int SPACING_PER_MINUTE = 60 * SAMPLE_RATE;
constexpr int MIN_SPACING = SPACING_PER_MINUTE / MAX_BPM; // 13, exclusive
constexpr int MAX_SPACING = SPACING_PER_MINUTE / MIN_BPM; // 100, exclusive
constexpr int16_t NO_TROUGH = 500;
constexpr int MIN_HEIGHT = 40; // a peak stands more than this above the trough before it
constexpr uint8_t MIN_INTERVALS = 2;
constexpr uint32_t PEAK_VAL_MASK = 0xFF;

// The buffer that raw_samples refers to: one per watch, bound by MAX30100_Init.
uint16_t sample_buffer[SAMPLE_SIZE];

uint8_t count_failure(HAL_StatusTypeDef status) { return status == HAL_OK ? 0 : 1; }

float *new_buffer() { return static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float))); }

uint8_t peak_val(float height)
{
    if (height < 0.0f) {
        return 0;
    }
    // The smoothed signal stays far below 2^32 (at most 65535 per sample times 1 / 0.05).
    return static_cast<uint8_t>(static_cast<uint32_t>(height) & PEAK_VAL_MASK);
}

int16_t trough_val(float height)
{
    // Truncated toward zero; outside the 16-bit range the low 16 bits remain, as for peaks.
    const int32_t whole = static_cast<int32_t>(height);
    return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

// The clock tick takes and zeroes the pair from the RTC alarm interrupt; masking keeps it from
// taking a sum without its count, or zeroing between the read and the write of the sum.
void add_to_hour(MAX30100 *dev, float heart_rate)
{
    CriticalSection masked;
    dev->hourly_avg = static_cast<uint32_t>(static_cast<float>(dev->hourly_avg) + heart_rate);
    dev->hourly_counter = static_cast<uint16_t>(dev->hourly_counter + 1);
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

float *MAX30100_FilterDC(MAX30100 *dev)
{
    if (dev->raw_samples == nullptr) {
        return nullptr;
    }
    float *y = new_buffer();
    if (y == nullptr) {
        return nullptr;
    }
    const uint16_t *x = dev->raw_samples;
    y[0] = 0.0f;
    for (int i = 1; i < SAMPLE_SIZE; i++) {
        const int difference = static_cast<int>(x[i]) - static_cast<int>(x[i - 1]);
        y[i] = static_cast<float>(static_cast<double>(difference) +
                                  SMOOTHING_FACTOR * static_cast<double>(y[i - 1]));
    }
    return y;
}

float *MAX30100_FilterMovMean(float *data)
{
    if (data == nullptr) {
        return nullptr;
    }
    float *z = new_buffer();
    if (z == nullptr) {
        free(data);
        return nullptr;
    }
    // The window shrinks symmetrically near both ends so it never leaves the buffer.
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        int k = HALF_WINDOW;
        if (i < HALF_WINDOW) {
            k = i;
        } else if (i > SAMPLE_SIZE - 1 - HALF_WINDOW) {
            k = SAMPLE_SIZE - 1 - i;
        }
        const float sum = sum_in_order(&data[i - k], 2 * k + 1);
        z[i] = sum / static_cast<float>(2 * k + 1);
    }
    free(data);
    return z;
}

void MAX30100_FindBPM(MAX30100 *dev, float *data)
{
    if (data == nullptr) {
        return;
    }
    const float *d = data;
    PEAK_INFO peaks[MAX_PEAKS] = {};
    MIN_INFO mins[MAX_MINS] = {};
    uint8_t peak_count = 0;
    uint8_t min_count = 0;

    for (int i = SCAN_FIRST; i <= SCAN_LAST; i++) {
        const float v = d[i];
        if (v > d[i - 2] && v > d[i - 1] && v > d[i + 1] && v > d[i + 2]) {
            int counter = i + 1;
            while (counter < SAMPLE_SIZE && d[counter] <= d[counter - 1]) {
                counter++;
            }
            // A descent that runs to the end of the buffer has no rise to be judged against.
            const bool rises = counter < SAMPLE_SIZE;
            if (rises && counter - i > MIN_DESCENT && v - d[counter] > MIN_DROP &&
                peak_count < MAX_PEAKS) {
                peaks[peak_count].index = static_cast<uint8_t>(i);
                peaks[peak_count].val = peak_val(v);
                peak_count++;
            }
        } else if (v < d[i - 2] && v < d[i - 1] && v < d[i + 1] && v < d[i + 2]) {
            if (min_count < MAX_MINS) {
                mins[min_count].index = static_cast<uint8_t>(i);
                mins[min_count].val = trough_val(v);
                min_count++;
            }
        }
    }

    float avg_bpm = 0.0f;
    uint8_t true_peaks = 0;
    for (int k = 1; k < peak_count; k++) {
        const int spacing = peaks[k].index - peaks[k - 1].index;
        if (!(spacing > MIN_SPACING && spacing < MAX_SPACING)) {
            continue;
        }
        int16_t window_min = NO_TROUGH;
        for (int m = 0; m < min_count; m++) {
            if (mins[m].index > peaks[k - 1].index && mins[m].index < peaks[k].index &&
                mins[m].val < window_min) {
                window_min = mins[m].val;
            }
        }
        const int height = peaks[k].val - window_min;
        if (abs(height) > MIN_HEIGHT) {
            avg_bpm =
                avg_bpm + static_cast<float>(SPACING_PER_MINUTE) / static_cast<float>(spacing);
            true_peaks++;
        }
    }

    const float estimate =
        true_peaks >= MIN_INTERVALS ? avg_bpm / static_cast<float>(true_peaks) : 0.0f;
    if (estimate != 0.0f) {
        const float heart_rate = (dev->heart_rate + estimate) / 2.0f;
        dev->heart_rate = heart_rate; // one 32-bit store: the tick never reads half a value
        add_to_hour(dev, heart_rate);
    }
    dev->peaks_found = true_peaks;
    dev->mins_found = min_count;
    free(data);
}
