// The pulse sensor and the charger on the fake bus (Platform/Fake), as the pulse-sensor driver,
// heart-rate chain and charger link suites use them: a register map per chip, four-byte samples
// queued behind the sensor's data register (an empty queue reads zeros), injectable failures, the
// interrupt mask watched through a hook, and a count of the chain's heap buffers.
#pragma once

#include "MAX30100.h"
#include "fake_core.h"
#include "fake_i2c.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

struct PulseBus {
    fake::Chip *sensor = nullptr;  // at MAX30100_I2C_ADDR, 256 registers
    fake::Chip *charger = nullptr; // at the charger's address, 16 registers, read-only
    std::function<void()> on_mask; // run at every mask, to look at the record while it is masked

    // An empty bus with both chips on it, every transfer answering HAL_OK, unmasked.
    void reset();
    void push(const std::array<uint8_t, 4> &sample);
    void clear_fifo();
    // Nothing acknowledges.
    void set_absent(bool absent);
    // What transfers answer that do not fail otherwise; they still do their work.
    void answer(HAL_StatusTypeDef status);
    // Sensor registers whose reads fail alone, with the status they give; the byte read is rubbish.
    void fail_registers(const std::map<uint8_t, HAL_StatusTypeDef> &failing);
    // Data reads (counted from 1 from now) that fail, leaving rubbish; the sample stays queued.
    void fail_data_reads(const std::set<size_t> &failing);
    // Data-register reads of the sensor in the transfer log.
    size_t data_reads() const;
    // The sensor register writes that reached it: register, value.
    std::vector<std::pair<uint8_t, uint8_t>> writes() const;

  private:
    HAL_StatusTypeDef answer_ = HAL_OK;
    std::map<uint8_t, HAL_StatusTypeDef> failing_registers_;
    std::set<size_t> failing_data_reads_;
    void plan_faults();
};

extern PulseBus pulse_bus;

// The chain's heap buffers: the test program is linked with calloc and free wrapped.
struct ChainHeap {
    int live_buffers = 0;
    int peak_buffers = 0;
    int callocs = 0;
    int fail_calloc_number = 0; // 1 = the first calloc after reset fails, 0 = none

    void reset() { *this = ChainHeap{}; }
};

extern ChainHeap chain_heap;
