// The I2C chips, the tick and the interrupt mask behind the HAL calls that the accelerometer
// driver, the pulse sensor driver and the sample log make. Each bus handle is one chip:
//   fake_accel_i2c  the accelerometer: a register read of DATAX0.. returns the six sample bytes
//                   the suite has placed, or the status it has chosen;
//   fake_eeprom_i2c the 1 KB EEPROM at the four block addresses 0xA0, 0xA2, 0xA4, 0xA6, with
//                   16-byte write pages and sequential reads that run on across blocks;
//   fake_pulse_i2c  the pulse sensor: single-byte register reads answer from a register image,
//                   and each 4-byte read of the FIFO data register pops the next infrared value
//                   of a stream the suite provides (red bytes 0xDE 0xAD).
// The tick advances by one millisecond on every read, so bounded polls end.
#pragma once

#include "stm32f3xx_hal.h"

#include <stdint.h>

namespace crosscheck {

struct FakeAccel {
    uint8_t sample[6];         // DATAX0..DATAZ1 as the chip would send them
    HAL_StatusTypeDef status;  // what the next register reads answer
    uint32_t reads;            // register reads seen
    uint16_t last_device;      // bus address, register and length of the latest read
    uint16_t last_register;
    uint16_t last_length;
    uint32_t foreign_calls;    // writes or reads of any other shape
};

struct FakeEeprom {
    static constexpr uint32_t kSize = 1024;
    uint8_t memory[kSize];
    bool ready;                  // false: the chip acknowledges no address (stuck in a cycle)
    uint32_t writes;             // Mem_Write calls seen, failed ones included
    uint32_t fail_write;         // the write call with this 1-based number fails; 0 = none
    uint32_t reads;              // Mem_Read calls seen
    uint32_t fail_read;          // the read call with this 1-based number fails; 0 = none
    uint32_t ready_polls;
    uint32_t bad_addresses;      // transfers to an address the chip does not answer

    // FNV-1a over the whole image.
    uint32_t digest() const;
    // The persisted indices as one word: read index in the high half, write index in the low.
    uint32_t indices_word() const;
};

struct FakePulse {
    static constexpr uint16_t kNoRegister = 0x100;
    uint8_t registers[256];      // what single-byte register reads return
    const uint16_t *stream;      // infrared values the FIFO data reads pop, in order
    uint32_t stream_length;      // past its end, data reads pop 0
    uint32_t data_reads;         // FIFO data reads seen, failed ones included; each pops a value
    uint32_t fail_data;          // bit n set: data read n (from 0) fails, its buffer scribbled
    uint16_t fail_register;      // reads of this register fail; kNoRegister = none
    uint32_t register_reads;
    uint32_t foreign_calls;      // transfers of any other shape, or to another address
};

extern FakeAccel fake_accel;
extern FakePulse fake_pulse;
extern I2C_HandleTypeDef fake_pulse_i2c;
extern FakeEeprom fake_eeprom;
extern I2C_HandleTypeDef fake_accel_i2c;
extern I2C_HandleTypeDef fake_eeprom_i2c;

// Interrupt mask state as the core would hold it.
struct FakeCore {
    uint32_t primask;
    uint32_t disables; // __disable_irq calls
};
extern FakeCore fake_core;
extern uint32_t fake_tick;

void fake_accel_reset();
// An EEPROM as it leaves the factory: every byte 0xFF, ready, no failures planned.
void fake_eeprom_reset();
void fake_core_reset();
// A pulse sensor with every register 0, an empty stream and no failures planned.
void fake_pulse_reset();

} // namespace crosscheck
