// The accelerometer as wristlab presents it to the firmware's own driver: a chip that answers its
// identity and serves prepared data-register bytes, one sample per six-byte read.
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

} // namespace wristlab
