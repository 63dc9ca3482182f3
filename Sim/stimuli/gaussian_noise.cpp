/*
 * Builds the ziggurat tables and finishes the draws that the inline at() cannot accept from its
 * first word. On a miss at() hands over that word's deviate and layer, and further words of the
 * same position settle the result. Nothing changes after construction, so a repeated query returns
 * the same value.
 */
#include "gaussian_noise.h"

#include <cmath>

namespace sim {

namespace {

constexpr int kLayers = GaussianNoise::kLayers;
constexpr double kTailStart = 3.442619855899;      // where the base layer's tail begins
constexpr double kLayerArea = 9.91256303526217e-3; // area of each layer
constexpr double kTwo31 = 2147483648.0;

const GaussianNoise::Layers &layers()
{
    static const GaussianNoise::Layers table;
    return table;
}

// A uniform deviate in (0, 1) from the top 53 bits of a word.
double uniform(uint64_t w)
{
    // The added half keeps zero out, so the logarithms taken of this value stay finite.
    return (static_cast<double>(w >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

// A word splits into the signed 32-bit deviate and, from other bits, its layer.
struct Draw {
    int32_t hz;
    unsigned iz;
    explicit Draw(uint64_t w)
        : hz(static_cast<int32_t>(static_cast<uint32_t>(w))),
          iz(static_cast<unsigned>(w >> 32) & (kLayers - 1))
    {
    }
    uint32_t magnitude() const
    {
        // Negating as unsigned is defined even for the most negative int32_t, where -hz would
        // overflow.
        return hz < 0 ? 0u - static_cast<uint32_t>(hz) : static_cast<uint32_t>(hz);
    }
};

} // namespace

GaussianNoise::Layers::Layers()
{
    double dn = kTailStart, tn = dn;
    const double q = kLayerArea / std::exp(-0.5 * dn * dn);
    kn[0] = static_cast<uint32_t>((dn / q) * kTwo31);
    // A zero bound means layer 1 never accepts quickly and always takes the wedge test.
    kn[1] = 0;
    wn[0] = q / kTwo31;
    wn[kLayers - 1] = dn / kTwo31;
    fn[0] = 1.0;
    fn[kLayers - 1] = std::exp(-0.5 * dn * dn);
    for (int i = kLayers - 2; i >= 1; i--) {
        // Works inwards from the outermost edge, solving for the next edge that gives a layer of
        // equal area.
        dn = std::sqrt(-2.0 * std::log(kLayerArea / dn + std::exp(-0.5 * dn * dn)));
        kn[i + 1] = static_cast<uint32_t>((dn / tn) * kTwo31);
        tn = dn;
        fn[i] = std::exp(-0.5 * dn * dn);
        wn[i] = dn / kTwo31;
    }
}

GaussianNoise::GaussianNoise(uint64_t seed, Stream stream)
    : key_(mix(mix(seed) ^ (stream * 0x6A09E667F3BCC908ULL))), layers_(&layers())
{
}

double GaussianNoise::tail_or_wedge(uint64_t counter, int32_t hz, unsigned iz) const
{
    const Layers &t = *layers_;
    // at() leaves the low eight bits zero, so counting up stays within this position's own words.
    uint64_t draw = counter;
    for (;;) {
        const double x = hz * t.wn[iz];
        if (iz == 0) {
            // The tail beyond kTailStart, by Marsaglia's method.
            double tx = 0.0, ty = 0.0;
            do {
                tx = -std::log(uniform(word(++draw))) / kTailStart;
                ty = -std::log(uniform(word(++draw)));
            } while (ty + ty < tx * tx);
            return hz > 0 ? kTailStart + tx : -kTailStart - tx;
        }
        if (t.fn[iz] + uniform(word(++draw)) * (t.fn[iz - 1] - t.fn[iz]) < std::exp(-0.5 * x * x)) {
            return x;
        }
        const Draw d(word(++draw));
        if (d.magnitude() < t.kn[d.iz]) {
            return d.hz * t.wn[d.iz];
        }
        hz = d.hz;
        iz = d.iz;
    }
}

} // namespace sim
