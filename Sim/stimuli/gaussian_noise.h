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
    double at(uint64_t index, unsigned channel) const
    {
        const uint64_t counter = ((index << kChannelBits) | (channel & 0xFu)) << kDrawBits;
        const uint64_t w = word(counter);
        // The low half is the signed deviate, bits above it choose the layer.
        const auto hz = static_cast<int32_t>(static_cast<uint32_t>(w));
        const unsigned iz = static_cast<unsigned>(w >> 32) & (kLayers - 1);
        const uint32_t magnitude =
            hz < 0 ? 0u - static_cast<uint32_t>(hz) : static_cast<uint32_t>(hz);
        if (magnitude < layers_->kn[iz]) {
            return hz * layers_->wn[iz];
        }
        return tail_or_wedge(counter, hz, iz);
    }

    static constexpr int kLayers = 128;
    // The ziggurat's layers: kn, the quick-accept bounds; wn, the scale of a word to a deviate;
    // fn, the density at each layer's edge.
    struct Layers {
        std::array<uint32_t, kLayers> kn{};
        std::array<double, kLayers> wn{}, fn{};
        Layers();
    };

  private:
    // Draws of one position: the first word and those the rare rejections need after it.
    static constexpr unsigned kDrawBits = 8;
    static constexpr unsigned kChannelBits = 4;

    static uint64_t mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint64_t word(uint64_t counter) const { return mix(key_ + counter * 0x9E3779B97F4A7C15ULL); }
    double tail_or_wedge(uint64_t counter, int32_t hz, unsigned iz) const;

    uint64_t key_;
    const Layers *layers_;
};

} // namespace sim
