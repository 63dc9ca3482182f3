// The accelerometer, the pulse sensor and the EEPROM as the vector suites and the cost programs
// place them on the fake bus (Platform/Fake), one chip at a time; the tick and PRIMASK are the
// fake core's. Each reset empties the bus and attaches its one chip:
//   accelerometer: reads of the six bytes at DATAX0 and nothing else; every read returns the
//                  sample in fake_accel_sample, or fails as accel_answer chose;
//   EEPROM:        the 1 KB memory at the four block addresses 0xA0, 0xA2, 0xA4, 0xA6, with
//                  16-byte write pages and sequential reads that run on across blocks;
//   pulse sensor:  single-byte register reads from its register map, and 4-byte reads of the
//                  FIFO data register that take the next infrared value of pulse_stream (red
//                  bytes 0xDE 0xAD).
#pragma once

#include "fake_core.h"
#include "fake_i2c.h"

#include "stm32f3xx_hal.h"

#include <stdint.h>

namespace crosscheck {

// The handles the drivers carry; the bus answers by address, whichever handle a call names.
extern I2C_HandleTypeDef fake_accel_i2c;
extern I2C_HandleTypeDef fake_eeprom_i2c;
extern I2C_HandleTypeDef fake_pulse_i2c;

extern uint8_t fake_accel_sample[6]; // DATAX0..DATAZ1 as the chip would send them
fake::Chip *fake_accel_reset();
// What the accelerometer's reads answer from now on; a failed one leaves the buffer alone.
void accel_answer(HAL_StatusTypeDef status);

constexpr uint32_t kEepromSize = 1024;
// An EEPROM as it leaves the factory: every byte 0xFF, ready, no failures planned.
fake::Chip *fake_eeprom_reset();
// The n-th write (or read) from now fails; 0 plans none (and cancels the other plan).
void eeprom_fail_write(uint32_t n);
void eeprom_fail_read(uint32_t n);
// FNV-1a over the whole image.
uint32_t eeprom_digest();
// The persisted indices as one word: read index in the high half, write index in the low.
uint32_t eeprom_indices_word();

// A pulse sensor with every register 0, an empty stream and no failures planned.
fake::Chip *fake_pulse_reset();
// The infrared values the FIFO data reads take, in order; past its end they read 0.
void pulse_stream(const uint16_t *ir, uint32_t length);
// Data read n (from 0) fails when bit n is set, its buffer scribbled; it still takes its value.
void pulse_fail_data(uint32_t mask);
// Reads of this register fail.
void pulse_fail_register(uint16_t reg);

// Transfers a chip did not take, with those to an address nobody answers.
uint32_t foreign_calls(const fake::Chip *chip);

} // namespace crosscheck
