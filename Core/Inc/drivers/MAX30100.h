// MAX30100 pulse sensor on I2C1 and the heart-rate estimate computed from its infrared channel:
// the driver drains the chip's FIFO into a 240-sample buffer, and the estimator turns each full
// buffer into beats per minute. Driver and estimator share one record, `max`; the estimator's
// functions below come from one file of Core/Src/hr, chosen at build time (WRIST_HR): the default
// keeps all of its state in this record, another may keep more of its own.
#pragma once

#include "stm32f3xx_hal.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bus address of every transfer: the chip's 7-bit address 0x57, shifted left.
#define MAX30100_I2C_ADDR 0xAE
#define MAX30100_PART_ID 0x11 // content of the part identity register

// Register map.
#define MAX30100_REG_INT 0x00        // interrupt status, cleared by reading it
#define MAX30100_REG_INT_ENABLE 0x01 // interrupt enable
#define MAX30100_REG_FIFO_WR 0x02    // FIFO write pointer, 0-15
#define MAX30100_REG_FIFO_OF 0x03    // FIFO overflow counter
#define MAX30100_REG_FIFO_RD 0x04    // FIFO read pointer, 0-15
#define MAX30100_REG_DATA 0x05       // FIFO data: each 4-byte read pops one sample
#define MAX30100_REG_MODE_CONF 0x06  // mode configuration
#define MAX30100_REG_SPO2_CONF 0x07  // sample rate, pulse width and resolution
#define MAX30100_REG_LED_CONF 0x09   // LED currents
#define MAX30100_REG_TEMP_INT 0x16   // die temperature, whole degrees (two's complement)
#define MAX30100_REG_TEMP_FRAC 0x17  // die temperature, sixteenths of a degree
#define MAX30100_REG_PART_ID 0xFF    // part identity

// Interrupt status and enable bits.
#define MAX30100_INT_A_FULL 0x80   // the FIFO holds 15 samples: one free slot left
#define MAX30100_INT_TEMP_RDY 0x40 // a temperature conversion completed
#define MAX30100_INT_HR_RDY 0x20   // a heart-rate sample completed
#define MAX30100_INT_SPO2_RDY 0x10 // an SpO2 sample completed
#define MAX30100_INT_PWR_RDY 0x01  // the chip powered up (status only, not maskable)

// Mode configuration bits.
#define MAX30100_MODE_SHDN 0x80    // shutdown
#define MAX30100_MODE_RESET 0x40   // resets every register; clears itself
#define MAX30100_MODE_TEMP_EN 0x08 // starts one temperature conversion; clears itself when done
#define MAX30100_MODE_MASK 0x07
#define MAX30100_MODE_HR 0x02   // infrared LED only
#define MAX30100_MODE_SPO2 0x03 // infrared and red LEDs

// SpO2 configuration fields.
#define MAX30100_SPO2_HI_RES_EN 0x40 // 16-bit conversions at the 1600 us pulse width
#define MAX30100_SPO2_SR_SHIFT 2
#define MAX30100_SPO2_SR_50 0x00 // 50 samples per second
#define MAX30100_LED_PW_200US 0x00
#define MAX30100_LED_PW_400US 0x01
#define MAX30100_LED_PW_800US 0x02
#define MAX30100_LED_PW_1600US 0x03

// LED configuration: red current in the high nibble, infrared in the low nibble.
#define MAX30100_LED_RED_SHIFT 4
#define MAX30100_LED_0MA 0x0
#define MAX30100_LED_27_1MA 0x8

#define MAX30100_FIFO_DEPTH 16
#define MAX30100_SAMPLE_BYTES 4 // infrared high, infrared low, red high, red low

// Heart-rate estimate.
#define SAMPLE_SIZE 240       // samples per buffer and entries per float buffer
#define SAMPLE_RATE 50        // samples per second
#define SMOOTHING_FACTOR 0.95 // feedback of the DC-removal filter, in double precision
#define MOVMEAN_SIZE 30       // the moving mean spans MOVMEAN_SIZE + 1 samples
#define HALF_WINDOW (MOVMEAN_SIZE / 2)
#define MAX_BPM 220
#define MIN_BPM 30
#define MEDIAN_FILTER_SIZE 4
#define MAX_PEAKS 48 // accepted peaks kept per estimate
#define MAX_MINS 72  // troughs kept per estimate

typedef struct {
    uint8_t index; // position in the buffer
    uint8_t val;   // whole part of the height, 0 if negative, low 8 bits from 256 up
} PEAK_INFO;

typedef struct {
    uint8_t index; // position in the buffer
    int16_t val;   // height truncated toward zero
} MIN_INFO;

typedef struct {
    I2C_HandleTypeDef *i2cHandle; // the sensor's bus, borrowed
    uint8_t temp_int;             // die temperature, whole degrees
    uint8_t temp_frac;            // die temperature, sixteenths
    float heart_rate;             // running heart rate, beats per minute
    uint8_t read_index;           // unused
    uint8_t of;                   // 1 once the buffer has filled to its end; the loop clears it
    uint8_t start_index;          // unused
    uint8_t write_index;          // position of the next sample, 0-239
    uint16_t *raw_samples;        // SAMPLE_SIZE infrared readings
    uint8_t peaks_found;          // accepted beat intervals of the latest estimate
    uint8_t mins_found;           // troughs of the latest estimate
    uint32_t hourly_avg;          // the hour's sum of heart-rate values; the clock tick zeroes it
    uint16_t hourly_counter;      // values in that sum; the clock tick zeroes it
} MAX30100;

#define MAX30100_PTR_SIZE sizeof(I2C_HandleTypeDef *)
#define MAX30100_SAMPLES_AT                                                                        \
    ((MAX30100_PTR_SIZE + 12 + MAX30100_PTR_SIZE - 1) / MAX30100_PTR_SIZE * MAX30100_PTR_SIZE)
static_assert(offsetof(MAX30100, temp_int) == MAX30100_PTR_SIZE, "temperature after the bus");
static_assert(offsetof(MAX30100, temp_frac) == MAX30100_PTR_SIZE + 1, "temperature bytes");
static_assert(offsetof(MAX30100, heart_rate) == MAX30100_PTR_SIZE + 4, "aligned rate");
static_assert(offsetof(MAX30100, read_index) == MAX30100_PTR_SIZE + 8, "index bytes");
static_assert(offsetof(MAX30100, of) == MAX30100_PTR_SIZE + 9, "index bytes");
static_assert(offsetof(MAX30100, start_index) == MAX30100_PTR_SIZE + 10, "index bytes");
static_assert(offsetof(MAX30100, write_index) == MAX30100_PTR_SIZE + 11, "index bytes");
static_assert(offsetof(MAX30100, raw_samples) == MAX30100_SAMPLES_AT, "aligned buffer pointer");
static_assert(offsetof(MAX30100, peaks_found) == MAX30100_SAMPLES_AT + MAX30100_PTR_SIZE,
              "counts after the buffer");
static_assert(offsetof(MAX30100, mins_found) == MAX30100_SAMPLES_AT + MAX30100_PTR_SIZE + 1,
              "counts after the buffer");
static_assert(offsetof(MAX30100, hourly_avg) == MAX30100_SAMPLES_AT + MAX30100_PTR_SIZE + 4,
              "aligned hourly sum");
static_assert(offsetof(MAX30100, hourly_counter) == MAX30100_SAMPLES_AT + MAX30100_PTR_SIZE + 8,
              "hourly count");
static_assert(sizeof(PEAK_INFO) == 2 && sizeof(MIN_INFO) == 4, "table entries");
#undef MAX30100_SAMPLES_AT
#undef MAX30100_PTR_SIZE

extern MAX30100 max;

// Resets the record, binds the bus and the module's sample buffer, checks the identity and starts
// the chip measuring: infrared only at 50 samples per second, 16-bit, with the FIFO-almost-full
// interrupt alone. Returns 255 for a wrong identity, else the number of failed transfers (0 =
// measuring).
uint8_t MAX30100_Init(MAX30100 *dev, I2C_HandleTypeDef *i2cHandle);
// Runs one die-temperature conversion and stores it in temp_int and temp_frac.
HAL_StatusTypeDef MAX30100_ReadTemp(MAX30100 *dev);
// Empties the FIFO into raw_samples; raises `of` when the buffer wraps. Returns the status of the
// last transfer.
HAL_StatusTypeDef MAX30100_ReadHR(MAX30100 *dev);

HAL_StatusTypeDef MAX30100_ReadRegister(MAX30100 *dev, uint8_t reg, uint8_t *data);
HAL_StatusTypeDef MAX30100_ReadRegisters(MAX30100 *dev, uint8_t reg, uint8_t *data, uint8_t length);
HAL_StatusTypeDef MAX30100_WriteRegister(MAX30100 *dev, uint8_t reg, uint8_t *data);

// Adds one heart-rate value to the hour's sum and count, masked against the clock tick.
void MAX30100_AddToHour(MAX30100 *dev, float heart_rate);

// The estimate, from one file of Core/Src/hr chosen at build time (WRIST_HR): each step takes
// ownership of its input buffer (SAMPLE_SIZE floats from calloc) and frees it. A null result means
// the heap was exhausted; passed on, it ends the estimate with the record unchanged. FindBPM
// moves heart_rate and adds to the hour only when the window held a pulse.
float *MAX30100_FilterDC(MAX30100 *dev);
float *MAX30100_FilterMovMean(float *data);
void MAX30100_FindBPM(MAX30100 *dev, float *data);
// The estimator built in: "default" (the watch's own) or "validated".
const char *MAX30100_EstimatorName(void);

#ifdef __cplusplus
}
#endif
