// A test-only stand-in for I2C1 and the core's PRIMASK, enough for the pulse-sensor driver and the
// charger link: a register file per chip, a queue of FIFO samples behind the sensor's data
// register, injectable failures, a log of every transfer and a count of the chain's heap buffers.
#pragma once

#include "MAX30100.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

struct FakeTransfer {
    bool write;
    uint16_t address;
    uint16_t reg;
    uint16_t size;
    uint32_t timeout;
};

struct FakeBus {
    std::array<uint8_t, 256> sensor{};       // registers at MAX30100_I2C_ADDR
    std::array<uint8_t, 16> charger{};       // registers at the charger's address
    std::deque<std::array<uint8_t, 4>> fifo; // served by four-byte data reads
    std::vector<FakeTransfer> log;
    std::vector<std::pair<uint8_t, uint8_t>> writes; // sensor register, value
    bool absent = false;                             // nothing acknowledges
    std::set<size_t> failing_data_reads; // data reads (counted from 1) that fail, leaving rubbish
    size_t data_read_count = 0;
    HAL_StatusTypeDef status = HAL_OK; // returned by transfers that do not fail otherwise
    // Sensor registers whose reads fail alone, with the status they give; the byte read is rubbish.
    std::map<uint8_t, HAL_StatusTypeDef> failing_registers;

    // PRIMASK model and a hook run at every mask, to look at the record while it is masked.
    uint32_t primask = 0;
    int masks = 0;
    std::function<void()> on_mask;

    // Heap: the chain's live buffers, the most at once, and the calloc calls that are to fail.
    int live_buffers = 0;
    int peak_buffers = 0;
    int callocs = 0;
    int fail_calloc_number = 0; // 1 = the first calloc after reset fails, 0 = none

    void reset();
    size_t data_reads() const;
};

extern FakeBus fake_bus;
