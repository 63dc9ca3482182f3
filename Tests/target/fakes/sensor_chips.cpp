// The vector suites' chips on the fake bus.
#include "sensor_chips.h"

#include "ADXL345.h"
#include "MAX30100.h"

#include <string.h>

namespace crosscheck {

// Puts one simulated sensor or memory chip at a time on the shared fake I2C bus and scripts its
// answers. A reset function comes first, since it empties the bus and attaches the chip that the
// later calls look up by address. Tests then fill the sample buffer or load a stream, and plan
// failures as faults on the bus. The EEPROM helpers condense the chip's memory into single words
// that a test can print and compare.
I2C_HandleTypeDef fake_accel_i2c;
I2C_HandleTypeDef fake_eeprom_i2c;
I2C_HandleTypeDef fake_pulse_i2c;
uint8_t fake_accel_sample[6];

namespace {

constexpr uint16_t kAccelAddress = 0x53U << 1;
constexpr uint16_t kSampleBytes = 6;
constexpr uint16_t kEepromAddress = 0xA0;
constexpr uint8_t kEepromBlocks = 4;
constexpr uint16_t kPageSize = 16;
constexpr uint16_t kPulseAddress = 0x57U << 1;
constexpr uint16_t kPulseRegisters = 256;
constexpr uint16_t kPulseSampleBytes = 4;
constexpr uint8_t kScribble = 0x5A;     // what a failed data read leaves in the caller's buffer
constexpr uint16_t kScribbledBytes = 2; // the part of a sample clocked in before the bus gave up
constexpr uint8_t kRed[2] = {0xDE, 0xAD};

uint8_t pulse_records[SAMPLE_SIZE * kPulseSampleBytes];

fake::Chip *attach_alone(uint16_t address, fake::Shape shape, uint32_t size)
{
    fake::i2c.reset();
    return fake::i2c.attach(address, shape, size);
}

// Clearing first means a new plan replaces the previous one, whether that was for reads or writes,
// and n = 0 leaves no fault at all.
void plan(uint8_t ops, uint32_t n)
{
    fake::i2c.clear_faults();
    if (n != 0) {
        fake::Fault f;
        f.device = kEepromAddress;
        f.ops = ops;
        f.from = f.to = n;
        fake::i2c.fail(f);
    }
}

} // namespace

fake::Chip *fake_accel_reset()
{
    memset(fake_accel_sample, 0, sizeof fake_accel_sample);
    memset(&fake_accel_i2c, 0, sizeof fake_accel_i2c);
    fake::Chip *chip = attach_alone(kAccelAddress, fake::SHAPE_PORT_ONLY, 0);
    chip->data_register(ADXL345_REG_DATAX0, kSampleBytes, fake::EXHAUSTED_REPEAT_LAST);
    // The one record is the live buffer, so a test changes what later reads return by writing to
    // fake_accel_sample, with no further serve call.
    chip->serve(fake_accel_sample, 1);
    return chip;
}

void accel_answer(HAL_StatusTypeDef status)
{
    fake::i2c.clear_faults();
    if (status != HAL_OK) {
        fake::Fault f;
        f.device = kAccelAddress;
        f.ops = fake::OP_READ;
        f.status = status;
        fake::i2c.fail(f);
    }
}

fake::Chip *fake_eeprom_reset()
{
    memset(&fake_eeprom_i2c, 0, sizeof fake_eeprom_i2c);
    fake::Chip *chip = attach_alone(kEepromAddress, fake::SHAPE_MEMORY, kEepromSize);
    chip->blocks = kEepromBlocks;
    chip->page = kPageSize;
    memset(chip->map, 0xFF, kEepromSize);
    return chip;
}

void eeprom_fail_write(uint32_t n)
{
    plan(fake::OP_WRITE, n);
}

void eeprom_fail_read(uint32_t n)
{
    plan(fake::OP_READ, n);
}

uint32_t eeprom_digest()
{
    // Needs fake_eeprom_reset to have run, because the chip is found by its address and used at
    // once.
    const uint8_t *memory = fake::i2c.find(kEepromAddress)->map;
    uint32_t hash = 2166136261U;
    for (uint32_t i = 0; i < kEepromSize; i++) {
        hash = (hash ^ memory[i]) * 16777619U;
    }
    return hash;
}

uint32_t eeprom_indices_word()
{
    const uint8_t *memory = fake::i2c.find(kEepromAddress)->map;
    const uint32_t read_index = memory[0] | (memory[1] << 8);
    const uint32_t write_index = memory[2] | (memory[3] << 8);
    // Each index is stored low byte first: bytes 34 12 78 56 (hex) give 0x12345678.
    return (read_index << 16) | write_index;
}

fake::Chip *fake_pulse_reset()
{
    memset(&fake_pulse_i2c, 0, sizeof fake_pulse_i2c);
    fake::Chip *chip = attach_alone(kPulseAddress, fake::SHAPE_REGISTERS, kPulseRegisters);
    chip->writes_do = fake::WRITES_REFUSE;
    chip->data_register(MAX30100_REG_DATA, kPulseSampleBytes, fake::EXHAUSTED_ZEROS);
    // With no records served, data reads give zeros until pulse_stream supplies values.
    chip->serve(pulse_records, 0);
    return chip;
}

void pulse_stream(const uint16_t *ir, uint32_t length)
{
    // pulse_records has room for SAMPLE_SIZE records, so values beyond that are dropped.
    if (length > SAMPLE_SIZE) {
        length = SAMPLE_SIZE;
    }
    for (uint32_t i = 0; i < length; i++) {
        uint8_t *record = &pulse_records[i * kPulseSampleBytes];
        // Infrared goes high byte first, ahead of red: 0x1234 becomes 12 34 DE AD.
        record[0] = (uint8_t)(ir[i] >> 8);
        record[1] = (uint8_t)ir[i];
        record[2] = kRed[0];
        record[3] = kRed[1];
    }
    fake::i2c.find(kPulseAddress)->serve(pulse_records, length);
}

void pulse_fail_data(uint32_t mask)
{
    // Returns without clearing anything, so faults planned earlier stay in place, unlike in plan
    // and accel_answer.
    if (mask == 0) {
        return;
    }
    fake::Fault f;
    f.device = kPulseAddress;
    f.reg = MAX30100_REG_DATA;
    f.ops = fake::OP_READ;
    f.from = f.to = 0;
    f.mask = mask;
    f.effect = fake::EFFECT_SCRIBBLE;
    f.scribble = kScribble;
    f.scribble_bytes = kScribbledBytes;
    f.takes_record = true;
    fake::i2c.fail(f);
}

void pulse_fail_register(uint16_t reg)
{
    // kNoRegister lets a caller pass a case without a register failure through the same call.
    if (reg == fake::kNoRegister) {
        return;
    }
    fake::Fault f;
    f.device = kPulseAddress;
    f.reg = reg;
    f.ops = fake::OP_READ;
    fake::i2c.fail(f);
}

uint32_t foreign_calls(const fake::Chip *chip)
{
    return chip->foreign + fake::i2c.unanswered;
}

} // namespace crosscheck
