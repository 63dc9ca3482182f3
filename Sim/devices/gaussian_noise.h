// Gaussian noise for the synthetic sources, drawn by position rather than in sequence: the value
// at (index, channel) depends only on the seed, so any instant can be asked for in any order and
// a query back in time costs nothing. Random words come from a counter hashed with the
// SplitMix64 finaliser; the normal deviate from Marsaglia and Tsang's ziggurat (128 layers),
// which needs one word almost every time.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class GaussianNoise {
  public:
    // Sources that share a seed draw apart when their streams differ.
    enum Stream : uint64_t { kAcceleration = 1, kLight = 2 };
    GaussianNoise(uint64_t seed, Stream stream);
    // A standard normal deviate (mean 0, deviation 1) for the given position; channel < 16.
    double at(uint64_t index, unsigned channel) const;

  private:
    uint64_t word(uint64_t counter) const;
    double tail_or_wedge(uint64_t counter, int32_t hz, unsigned iz) const;

    uint64_t key_;
};

} // namespace sim
