// The chips as wristlab presents them to the firmware's own drivers, on the fake bus. The
// accelerometer answers its identity and serves prepared data-register bytes, one sample per
// six-byte read. The pulse sensor answers its identity and holds a FIFO of infrared readings
// behind its data register and pointers, as the chip does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wristlab {

using SampleBytes = std::array<uint8_t, 6>;

// Data-register bytes of one sample: 10-bit counts, left-justified, ±2 g (DATA_FORMAT 0x04).
SampleBytes encode_sample(int x, int y, int z);

// Samples the next six-byte data read returns; reads past the end repeat the last one.
void serve_samples(const std::vector<SampleBytes> *samples);
size_t samples_served();

// Puts one infrared reading into the pulse sensor's FIFO (at most 15 wait between drains).
void pulse_fifo_push(uint16_t ir);
size_t pulse_samples_served();

} // namespace wristlab
