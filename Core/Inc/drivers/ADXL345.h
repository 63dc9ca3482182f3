// ADXL345 accelerometer on I2C2 and the step detector that runs on its magnitudes: the driver
// state and the detector state share one record, `acc`. The driver (ADXL345.cpp) fills the
// magnitude ring; the detector's functions below come from one file of Core/Src/steps, chosen at
// build time (WRIST_STEPS): the default detector keeps all of its state in this record, another
// may keep more of its own but counts into the same counters.
#pragma once

#include "stm32f3xx_hal.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bus address of every transfer: the chip's 7-bit address 0x53 (ALT ADDRESS low), shifted left.
#define ADXL345_I2C_ADDR (0x53 << 1)
#define ADXL345_DEVICE_ID 0xE5 // content of the identity register

// Register map.
#define ADXL345_REG_DEVID 0x00
#define ADXL345_REG_THRESH_TAP 0x1D
#define ADXL345_REG_OFSX 0x1E
#define ADXL345_REG_OFSY 0x1F
#define ADXL345_REG_OFSZ 0x20
#define ADXL345_REG_DUR 0x21
#define ADXL345_REG_LATENT 0x22
#define ADXL345_REG_WINDOW 0x23
#define ADXL345_REG_THRESH_ACT 0x24
#define ADXL345_REG_THRESH_INACT 0x25
#define ADXL345_REG_TIME_INACT 0x26
#define ADXL345_REG_ACT_INACT_CTL 0x27
#define ADXL345_REG_THRESH_FF 0x28
#define ADXL345_REG_TIME_FF 0x29
#define ADXL345_REG_TAP_AXES 0x2A
#define ADXL345_REG_ACT_TAP_STATUS 0x2B
#define ADXL345_REG_BW_RATE 0x2C
#define ADXL345_REG_POWER_CTL 0x2D
#define ADXL345_REG_INT_ENABLE 0x2E
#define ADXL345_REG_INT_MAP 0x2F
#define ADXL345_REG_INT_SOURCE 0x30
#define ADXL345_REG_DATA_FORMAT 0x31
#define ADXL345_REG_DATAX0 0x32
#define ADXL345_REG_DATAX1 0x33
#define ADXL345_REG_DATAY0 0x34
#define ADXL345_REG_DATAY1 0x35
#define ADXL345_REG_DATAZ0 0x36
#define ADXL345_REG_DATAZ1 0x37
#define ADXL345_REG_FIFO_CTL 0x38
#define ADXL345_REG_FIFO_STATUS 0x39

// INT_SOURCE bits that the start-up drain looks at.
#define ADXL345_INT_WATERMARK 0x02  // the FIFO holds at least the watermark's samples
#define ADXL345_INT_INACTIVITY 0x08 // bit 3: one sample is drained when only this is set

#define FIFO_SAMPLES 32 // samples read per watermark interrupt
#define DATA_RATE 50    // samples per second

// Step detector.
#define NUMBER_OF_SAMPLES 96   // magnitude ring size
#define PEAK_DETECT_WINDOW 30  // positions examined and consumed per pass
#define SMOOTH_WINDOW 15       // moving average: the position, 7 before and 7 after
#define STEP_THRESHOLD 10.5f   // a step's maximum lies above this magnitude, m/s^2
#define ADXL345_NO_MAXIMUM 255 // maxima_index without a reference maximum (no bout)

typedef struct {
    I2C_HandleTypeDef *i2cHandle;      // the bus the chip is on
    float acc_data[3];                 // latest x, y, z in m/s^2, z with its sign inverted
    float mags[NUMBER_OF_SAMPLES];     // magnitude ring, raw until a pass smooths it
    float distance;                    // metres walked
    uint8_t peaks[NUMBER_OF_SAMPLES];  // 1 where the latest pass over a position counted
    uint8_t widths[NUMBER_OF_SAMPLES]; // written 0 by every pass
    uint8_t write_index;               // next push position
    uint8_t read_index;                // first position of the next pass
    uint32_t step_number;              // steps today; the clock tick zeroes it at midnight
    uint8_t init;                      // 1 until the first pass passed its eighth position
    uint8_t length;                    // magnitudes pushed and not yet consumed
    uint8_t maxima_index;              // reference maximum, 255 = none (no bout)
    uint8_t stationary;                // passes whose last position was no maximum
    uint8_t wd_first_step[2];          // first-step credit flag, and its position
    uint8_t start_vector[3];           // cleared at initialisation, otherwise unused
    uint8_t end_vector[3];             // cleared at initialisation, otherwise unused
    uint16_t hourly_step_number;       // steps this hour; the clock tick zeroes it
} ADXL345;

#define ADXL345_PTR_SIZE sizeof(I2C_HandleTypeDef *)
static_assert(offsetof(ADXL345, acc_data) == ADXL345_PTR_SIZE, "vector after the bus handle");
static_assert(offsetof(ADXL345, mags) == ADXL345_PTR_SIZE + 12, "ring after the vector");
static_assert(offsetof(ADXL345, distance) == ADXL345_PTR_SIZE + 396, "distance after the ring");
static_assert(offsetof(ADXL345, peaks) == ADXL345_PTR_SIZE + 400, "peak marks");
static_assert(offsetof(ADXL345, widths) == ADXL345_PTR_SIZE + 496, "width bytes");
static_assert(offsetof(ADXL345, write_index) == ADXL345_PTR_SIZE + 592, "ring indices");
static_assert(offsetof(ADXL345, read_index) == ADXL345_PTR_SIZE + 593, "ring indices");
static_assert(offsetof(ADXL345, step_number) == ADXL345_PTR_SIZE + 596, "aligned day counter");
static_assert(offsetof(ADXL345, init) == ADXL345_PTR_SIZE + 600, "bout state bytes");
static_assert(offsetof(ADXL345, stationary) == ADXL345_PTR_SIZE + 603, "bout state bytes");
static_assert(offsetof(ADXL345, wd_first_step) == ADXL345_PTR_SIZE + 604, "credit");
static_assert(offsetof(ADXL345, start_vector) == ADXL345_PTR_SIZE + 606, "unused vectors");
static_assert(offsetof(ADXL345, end_vector) == ADXL345_PTR_SIZE + 609, "unused vectors");
static_assert(offsetof(ADXL345, hourly_step_number) == ADXL345_PTR_SIZE + 612, "hour counter");
#undef ADXL345_PTR_SIZE

extern ADXL345 acc;

// Resets the record, checks the identity and configures the chip: ±2 g, 10-bit left-justified,
// 50 Hz into the FIFO with a watermark interrupt at 31 samples on INT1. Returns 255 for a wrong
// identity, else the number of failed transfers (0 = ready).
uint8_t ADXL345_Init(ADXL345 *dev, I2C_HandleTypeDef *i2cHandle);
// Reads one sample, stores it in acc_data and pushes its magnitude into the ring.
HAL_StatusTypeDef ADXL345_ReadAccelerations(ADXL345 *dev);
// Sign-extends a 10-bit two's complement count.
int16_t ADXL345_ConvertData(uint16_t raw_data);

HAL_StatusTypeDef ADXL345_ReadRegister(ADXL345 *dev, uint8_t reg, uint8_t *data);
HAL_StatusTypeDef ADXL345_ReadRegisters(ADXL345 *dev, uint8_t reg, uint8_t *data, uint8_t length);
HAL_StatusTypeDef ADXL345_WriteRegister(ADXL345 *dev, uint8_t reg, uint8_t *data);

// The step detector. One detection pass over the 30 positions from read_index; needs 37
// magnitudes waiting. It counts into step_number and hourly_step_number.
uint8_t ADXL345_ProcessData(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode);
uint8_t ADXL345_SmoothData(ADXL345 *dev);
// With a non-zero mode, prints the pass's 30 values after smoothing (or filtering).
void ADXL345_HandlePrint(ADXL345 *dev, UART_HandleTypeDef huart2, uint8_t mode);
// The detector built in: "default" (the watch's own) or "validated".
const char *ADXL345_DetectorName(void);
// Default detector only: the trough between the reference maximum and the maximum at index, as a
// whole number.
float ADXL345_FindMin(ADXL345 *dev, uint8_t index);

#ifdef __cplusplus
}
#endif
