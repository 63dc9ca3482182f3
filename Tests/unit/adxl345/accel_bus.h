// The accelerometer alone on the fake bus (Platform/Fake), as the driver and detector suites use
// it: its register map with the identity, six-byte samples queued behind DATAX0 (an empty queue
// reads the data registers), injectable failures, and the interrupt mask watched so that a test
// sees the day's step counter at every mask and restore.
#pragma once

#include "ADXL345.h"
#include "fake_core.h"
#include "fake_i2c.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct AccelBus {
    fake::Chip *chip = nullptr;
    const ADXL345 *watched = nullptr;
    std::vector<uint32_t> steps_at_mask, steps_at_restore;

    // An empty bus with the accelerometer on it, unmasked, nothing watched.
    void reset();
    // Queues one sample for the next six-byte read from DATAX0.
    void push(const std::array<uint8_t, 6> &sample);
    // Failed reads leave rubbish behind, which the driver must not use.
    void fail_reads(bool on);
    void fail_writes(bool on);
    // The identity read reports HAL_ERROR but fills its byte all the same.
    void fail_identity_read(bool on);
    // The register writes that reached the chip: register, value.
    std::vector<std::pair<uint8_t, uint8_t>> writes() const;

  private:
    bool reads_fail_ = false, writes_fail_ = false, identity_fails_ = false;
    void plan_faults();
};

extern AccelBus accel_bus;

// Data bytes of a sample in the driver's 10-bit left-justified layout.
std::array<uint8_t, 6> encode_counts(int x, int y, int z);
