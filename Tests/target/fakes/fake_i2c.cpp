// The accelerometer, pulse sensor and EEPROM on their fake buses, the tick and PRIMASK.
#include "fake_i2c.h"

#include "stm32f3xx.h"

#include <string.h>

namespace crosscheck {

FakeAccel fake_accel;
FakeEeprom fake_eeprom;
FakePulse fake_pulse;
I2C_HandleTypeDef fake_accel_i2c;
I2C_HandleTypeDef fake_pulse_i2c;
I2C_HandleTypeDef fake_eeprom_i2c;
FakeCore fake_core;
uint32_t fake_tick;

namespace {

// The HAL takes the 7-bit address shifted left by one, so this is 0xA6. The EEPROM's last block
// has the same value, and only the bus handle tells the two apart.
constexpr uint16_t kAccelAddress = 0x53U << 1;
constexpr uint16_t kDataX0 = 0x32;
constexpr uint16_t kSampleBytes = 6;
constexpr uint16_t kEepromFirst = 0xA0;
constexpr uint16_t kEepromLast = 0xA6;
constexpr uint32_t kBlockSize = 256;
constexpr uint32_t kPageSize = 16;
constexpr uint16_t kPulseAddress = 0x57U << 1;
constexpr uint16_t kPulseData = 0x05;
constexpr uint16_t kPulseSampleBytes = 4;
constexpr uint8_t kScribble = 0x5A; // what a failed data read leaves in the caller's buffer

// The EEPROM byte that a block address and word address select, or -1 when no block answers.
int32_t eeprom_position(uint16_t device, uint16_t word, uint16_t word_size)
{
    // Bit 0 of the address byte is the read/write bit, so an odd value names no block.
    if (device < kEepromFirst || device > kEepromLast || (device & 1U) != 0U ||
        word_size != I2C_MEMADD_SIZE_8BIT || word >= kBlockSize) {
        return -1;
    }
    // Each step of 2 in the device address moves on by one 256-byte block: device 0xA4 with word
    // 0x10 gives 2 * 256 + 16 = 528.
    return (int32_t)(((uint32_t)(device - kEepromFirst) >> 1) * kBlockSize + word);
}

} // namespace

uint32_t FakeEeprom::digest() const
{
    uint32_t hash = 2166136261U;
    for (uint32_t i = 0; i < kSize; i++) {
        hash = (hash ^ memory[i]) * 16777619U;
    }
    return hash;
}

uint32_t FakeEeprom::indices_word() const
{
    // Each index is stored low byte first, so bytes 0x34 0x12 read as 0x1234. A freshly reset
    // image gives 0xFFFFFFFF.
    const uint32_t read_index = memory[0] | (memory[1] << 8);
    const uint32_t write_index = memory[2] | (memory[3] << 8);
    return (read_index << 16) | write_index;
}

void fake_accel_reset()
{
    memset(&fake_accel, 0, sizeof fake_accel);
    memset(&fake_accel_i2c, 0, sizeof fake_accel_i2c);
    fake_accel.status = HAL_OK;
}

void fake_eeprom_reset()
{
    memset(&fake_eeprom, 0, sizeof fake_eeprom);
    memset(&fake_eeprom_i2c, 0, sizeof fake_eeprom_i2c);
    // This fill has to follow the clearing of the whole struct, which would otherwise turn the
    // image back to zeros.
    memset(fake_eeprom.memory, 0xFF, sizeof fake_eeprom.memory);
    fake_eeprom.ready = true;
}

void fake_pulse_reset()
{
    // This also nulls the stream pointer and its length, so a suite sets its stream after the
    // reset, not before.
    memset(&fake_pulse, 0, sizeof fake_pulse);
    memset(&fake_pulse_i2c, 0, sizeof fake_pulse_i2c);
    // The value 0x100 lies above every 8-bit register address, so no read matches it; a plain zero
    // would make register 0 fail.
    fake_pulse.fail_register = FakePulse::kNoRegister;
}

void fake_core_reset()
{
    fake_core.primask = 0;
    fake_core.disables = 0;
}

} // namespace crosscheck

using crosscheck::fake_accel;
using crosscheck::fake_eeprom;
using crosscheck::fake_pulse;

namespace {

// The data register is handled before the single-byte path, so a one-byte read of it is counted as
// foreign and never answered from the register image.
HAL_StatusTypeDef pulse_read(uint16_t DevAddress, uint16_t MemAddress, uint16_t MemAddSize,
                             uint8_t *pData, uint16_t Size)
{
    if (DevAddress != crosscheck::kPulseAddress || MemAddSize != I2C_MEMADD_SIZE_8BIT ||
        MemAddress > 0xFFU) {
        fake_pulse.foreign_calls++;
        return HAL_ERROR;
    }
    if (MemAddress == crosscheck::kPulseData) {
        if (Size != crosscheck::kPulseSampleBytes) {
            fake_pulse.foreign_calls++;
            return HAL_ERROR;
        }
        // The read number is taken before the failure check, so a failed read still uses up its
        // stream value. With fail_data = 5, reads 0 and 2 fail and the next good one returns
        // stream[1]. Only the first 32 reads can be made to fail, since the mask has 32 bits.
        const uint32_t n = fake_pulse.data_reads++;
        // A failed transfer may have clocked in part of a sample before the bus gave up.
        if (n < 32U && (fake_pulse.fail_data >> n & 1U) != 0U) {
            pData[0] = crosscheck::kScribble;
            pData[1] = crosscheck::kScribble;
            return HAL_ERROR;
        }
        const uint16_t ir = n < fake_pulse.stream_length ? fake_pulse.stream[n] : 0U;
        // The sample goes out high byte first: 0x1234 becomes 0x12, 0x34.
        pData[0] = (uint8_t)(ir >> 8);
        pData[1] = (uint8_t)ir;
        pData[2] = 0xDE;
        pData[3] = 0xAD;
        return HAL_OK;
    }
    if (Size != 1U) {
        fake_pulse.foreign_calls++;
        return HAL_ERROR;
    }
    fake_pulse.register_reads++;
    if (MemAddress == fake_pulse.fail_register) {
        return HAL_ERROR;
    }
    pData[0] = fake_pulse.registers[MemAddress];
    return HAL_OK;
}

} // namespace

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                   uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                   uint16_t Size, uint32_t Timeout)
{
    (void)Timeout;
    // Time moves before the handle is looked at, so failed reads advance it as well and a retry
    // loop bounded by the tick still ends.
    crosscheck::fake_tick++;
    if (hi2c == &crosscheck::fake_accel_i2c) {
        fake_accel.reads++;
        // The request is recorded before its shape is checked, so a suite can also inspect one
        // that was turned down.
        fake_accel.last_device = DevAddress;
        fake_accel.last_register = MemAddress;
        fake_accel.last_length = Size;
        if (DevAddress != crosscheck::kAccelAddress || MemAddress != crosscheck::kDataX0 ||
            MemAddSize != I2C_MEMADD_SIZE_8BIT || Size != crosscheck::kSampleBytes) {
            fake_accel.foreign_calls++;
            return HAL_ERROR;
        }
        // The chosen status applies only to well-formed reads; a foreign one has already returned
        // HAL_ERROR. On failure the caller's buffer stays untouched.
        if (fake_accel.status != HAL_OK) {
            return fake_accel.status;
        }
        memcpy(pData, fake_accel.sample, crosscheck::kSampleBytes);
        return HAL_OK;
    }
    if (hi2c == &crosscheck::fake_pulse_i2c) {
        return pulse_read(DevAddress, MemAddress, MemAddSize, pData, Size);
    }
    if (hi2c != &crosscheck::fake_eeprom_i2c) {
        return HAL_ERROR;
    }
    fake_eeprom.reads++;
    const int32_t position = crosscheck::eeprom_position(DevAddress, MemAddress, MemAddSize);
    if (position < 0 || !fake_eeprom.ready) {
        // A chip that is not ready fails the transfer too, but only a wrong address counts as bad.
        fake_eeprom.bad_addresses += position < 0 ? 1U : 0U;
        return HAL_ERROR;
    }
    // The counter rose before the address and ready checks, so calls that failed there use up a
    // number too.
    if (fake_eeprom.reads == fake_eeprom.fail_read) {
        return HAL_ERROR;
    }
    // A sequential read runs on through the blocks and rolls over at the chip's end.
    for (uint32_t i = 0; i < Size; i++) {
        // Eight bytes from position 1020 come from 1020 to 1023 and then 0 to 3.
        pData[i] = fake_eeprom.memory[((uint32_t)position + i) % crosscheck::FakeEeprom::kSize];
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                    uint16_t MemAddress, uint16_t MemAddSize, uint8_t *pData,
                                    uint16_t Size, uint32_t Timeout)
{
    (void)Timeout;
    if (hi2c == &crosscheck::fake_pulse_i2c) {
        fake_pulse.foreign_calls++;
        return HAL_ERROR;
    }
    if (hi2c != &crosscheck::fake_eeprom_i2c) {
        // The accelerometer has no write path here, so writes on its handle, or on an unknown one,
        // are all counted against it.
        fake_accel.foreign_calls++;
        return HAL_ERROR;
    }
    fake_eeprom.writes++;
    const int32_t position = crosscheck::eeprom_position(DevAddress, MemAddress, MemAddSize);
    if (position < 0 || !fake_eeprom.ready) {
        fake_eeprom.bad_addresses += position < 0 ? 1U : 0U;
        return HAL_ERROR;
    }
    if (fake_eeprom.writes == fake_eeprom.fail_write) {
        return HAL_ERROR;
    }
    // A page write wraps within its 16-byte page.
    const uint32_t page = (uint32_t)position & ~(crosscheck::kPageSize - 1U);
    // Four bytes written at position 0x1E land at 0x1E, 0x1F, 0x10 and 0x11, so data that crosses
    // a page end overwrites the start of the same page.
    for (uint32_t i = 0; i < Size; i++) {
        const uint32_t offset = ((uint32_t)position + i) % crosscheck::kPageSize;
        fake_eeprom.memory[page + offset] = pData[i];
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *hi2c, uint16_t DevAddress,
                                        uint32_t Trials, uint32_t Timeout)
{
    (void)Trials;
    (void)Timeout;
    crosscheck::fake_tick++;
    if (hi2c != &crosscheck::fake_eeprom_i2c) {
        return HAL_ERROR;
    }
    fake_eeprom.ready_polls++;
    // Word address 0 is always valid, so this tests the device address alone.
    if (crosscheck::eeprom_position(DevAddress, 0, I2C_MEMADD_SIZE_8BIT) < 0) {
        fake_eeprom.bad_addresses++;
        return HAL_ERROR;
    }
    return fake_eeprom.ready ? HAL_OK : HAL_ERROR;
}

uint32_t HAL_GetTick(void)
{
    // The caller gets the value before the step, so a loop that only polls the tick still sees
    // time pass.
    return crosscheck::fake_tick++;
}

void HAL_Delay(uint32_t Delay)
{
    // Returns at once; only the tick shows the wait.
    crosscheck::fake_tick += Delay;
}

uint32_t __get_PRIMASK(void)
{
    return crosscheck::fake_core.primask;
}

void __set_PRIMASK(uint32_t primask)
{
    crosscheck::fake_core.primask = primask & 1U;
}

void __disable_irq(void)
{
    // Nested calls are counted one by one while the mask simply stays 1, so leaving a critical
    // section means writing back the value read on entry.
    crosscheck::fake_core.disables++;
    crosscheck::fake_core.primask = 1;
}
