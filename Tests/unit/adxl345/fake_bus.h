// A test-only stand-in for the I2C bus and the core's PRIMASK, enough for the accelerometer
// driver: a register file at the chip's address, a queue of samples behind the data registers,
// injectable failures and a log of every transfer.
#pragma once

#include "ADXL345.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

struct FakeTransfer {
    bool write;
    uint16_t address;
    uint16_t reg;
    uint16_t size;
    uint32_t timeout;
};

struct FakeBus {
    std::array<uint8_t, 64> regs{};
    std::deque<std::array<uint8_t, 6>> samples; // served by six-byte reads from DATAX0
    std::vector<FakeTransfer> log;
    std::vector<std::pair<uint8_t, uint8_t>> writes; // register, value
    bool fail_reads = false;
    bool fail_writes = false;
    bool fail_identity_read = false; // reports HAL_ERROR but fills the byte all the same

    // PRIMASK model: a log of the day counter at every mask and restore.
    uint32_t primask = 0;
    const ADXL345 *watched = nullptr;
    std::vector<uint32_t> steps_at_mask, steps_at_restore;

    void reset();
};

extern FakeBus fake_bus;

// Data bytes of a sample in the driver's 10-bit left-justified layout.
std::array<uint8_t, 6> encode_counts(int x, int y, int z);
