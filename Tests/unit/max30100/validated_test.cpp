// The validated heart-rate estimate on synthetic windows of infrared light: steady pulses across
// the band, no pulse, a pulse that is lost, the wearer's motion at the step cadence, FIFO reads
// that lose samples, and the chain's buffers.
#include "pulse_bus.h"

#include "ADXL345.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

ADXL345 acc;

namespace {
uint32_t tick_ms = 0;
}

extern "C" uint32_t HAL_GetTick(void)
{
    return tick_ms;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The simulated watch's pulse: a systolic and a smaller dicrotic dip per beat, breathing wander
// and a little deterministic noise, at `level` counts.
struct Light {
    double bpm = 72.0;
    double level = 40000.0;
    double amplitude = 400.0;
    double motion_counts = 0.0;
    double motion_hz = 0.0;

    double at(double t) const
    {
        const double phase = std::fmod(t * bpm / 60.0, 1.0);
        auto bump = [phase](double at, double width) {
            const double d = (phase - at) / width;
            return std::exp(-0.5 * d * d);
        };
        const double volume = bump(0.15, 0.07) + 0.35 * bump(0.45, 0.10);
        const double noise = 8.0 * std::sin(t * 2711.0) * std::cos(t * 1931.0);
        return level - amplitude * volume + 150.0 * std::sin(2.0 * kPi * 0.25 * t) +
               motion_counts * std::sin(2.0 * kPi * motion_hz * t) + noise;
    }
};

// A wrist that swings at `hz` steps per second in the accelerometer's magnitude ring, or is still.
void wrist(double hz)
{
    for (int i = 0; i < NUMBER_OF_SAMPLES; i++) {
        const double swing = hz > 0.0 ? 3.0 * std::sin(2.0 * kPi * hz * i / DATA_RATE) : 0.0;
        acc.mags[i] = static_cast<float>(9.81 + swing);
    }
    acc.write_index = 0;
}

class Validated : public ::testing::Test {
  protected:
    void SetUp() override
    {
        pulse_bus.reset();
        chain_heap.reset();
        dev = MAX30100{};
        dev.raw_samples = samples;
        wrist(0.0);
        // A new level restarts the estimator's filters, so no test inherits another's signal.
        level = level == 40000.0 ? 30000.0 : 40000.0;
    }

    // Runs `windows` full buffers of `light` through the chain, `lost` samples per window lost to
    // a late FIFO read (spread over the window), the tick advancing with the chip's samples.
    void run(const Light &light, int windows, int lost = 0)
    {
        Light l = light;
        l.level = level;
        for (int w = 0; w < windows; w++) {
            for (int i = 0; i < SAMPLE_SIZE; i++) {
                const int skipped = lost * i / SAMPLE_SIZE;
                const double t = (stream + i + skipped) / double(SAMPLE_RATE);
                samples[i] = static_cast<uint16_t>(std::lround(l.at(t)));
            }
            stream += SAMPLE_SIZE + lost;
            tick_ms += static_cast<uint32_t>((SAMPLE_SIZE + lost) * 1000 / SAMPLE_RATE);
            float *data = MAX30100_FilterDC(&dev);
            float *clean = MAX30100_FilterMovMean(data);
            MAX30100_FindBPM(&dev, clean);
        }
    }

    MAX30100 dev{};
    uint16_t samples[SAMPLE_SIZE] = {};
    double stream = 0.0;
    static double level;
};

double Validated::level = 40000.0;

TEST_F(Validated, NamesItself)
{
    EXPECT_STREQ(MAX30100_EstimatorName(), "validated");
}

TEST_F(Validated, SteadyPulsesAcrossTheBandWithinTwoBeats)
{
    // 97 lies on the default's moving-mean null; 40 and 200 at the band's ends.
    for (double bpm : {40.0, 55.0, 72.0, 97.0, 120.0, 150.0, 180.0, 200.0}) {
        SetUp();
        run(Light{bpm}, 12);
        EXPECT_NEAR(dev.heart_rate, bpm, 2.0) << bpm;
        EXPECT_GT(dev.hourly_counter, 0) << bpm;
        EXPECT_GT(dev.peaks_found, 0) << bpm;
    }
}

TEST_F(Validated, NoPulseGivesNoEstimate)
{
    Light still{72.0};
    still.amplitude = 0.0; // breathing wander and noise only
    run(still, 12);
    EXPECT_EQ(dev.heart_rate, 0.0f);
    EXPECT_EQ(dev.hourly_counter, 0);
    EXPECT_EQ(dev.peaks_found, 0);

    SetUp();
    for (uint16_t &s : samples) {
        s = 31000; // a flat signal: nothing in the band at all
    }
    for (int w = 0; w < 6; w++) {
        tick_ms += 4800;
        MAX30100_FindBPM(&dev, MAX30100_FilterMovMean(MAX30100_FilterDC(&dev)));
    }
    EXPECT_EQ(dev.heart_rate, 0.0f);
    EXPECT_EQ(dev.hourly_counter, 0);
}

TEST_F(Validated, ALostPulseReturnsTheShownRateToZero)
{
    run(Light{90.0}, 8);
    ASSERT_NEAR(dev.heart_rate, 90.0, 2.0);
    const uint16_t counted = dev.hourly_counter;
    Light gone{90.0};
    gone.amplitude = 0.0;
    run(gone, 1);
    EXPECT_NEAR(dev.heart_rate, 90.0, 2.0); // one doubtful window holds the rate
    run(gone, 5);
    EXPECT_EQ(dev.heart_rate, 0.0f);
    EXPECT_LE(dev.hourly_counter, counted + 3);
}

TEST_F(Validated, MotionAtTheStepCadenceIsNotTakenForThePulse)
{
    // A light swing larger than the pulse, at the cadence of a walk (1.8 steps/s = 108/min).
    Light walking{80.0};
    walking.motion_counts = 300.0;
    walking.motion_hz = 1.8;
    wrist(1.8);
    run(walking, 16);
    EXPECT_NEAR(dev.heart_rate, 80.0, 5.0);

    // The same light with the accelerometer still: the swing is the strongest rhythm, and
    // without the wearer's motion to go by it is what the estimate follows.
    SetUp();
    run(walking, 16);
    EXPECT_NEAR(dev.heart_rate, 108.0, 3.0);
}

TEST_F(Validated, APulseAtTheCadenceItselfIsKept)
{
    Light running{150.0};
    running.motion_counts = 300.0;
    running.motion_hz = 2.5;
    wrist(2.5);
    run(running, 16);
    EXPECT_NEAR(dev.heart_rate, 150.0, 5.0);
}

TEST_F(Validated, SamplesLostToLateFifoReadsDoNotSpeedThePulse)
{
    // Four of every 244 samples lost: without the tick the pulse would seem 1.6 % fast.
    run(Light{180.0}, 14, 4);
    EXPECT_NEAR(dev.heart_rate, 180.0, 1.5);
}

TEST_F(Validated, OneBufferPerWindowFreedAndAFailedAllocationLeavesTheRecord)
{
    run(Light{72.0}, 8);
    EXPECT_EQ(chain_heap.callocs, 8);
    EXPECT_EQ(chain_heap.peak_buffers, 1);
    EXPECT_EQ(chain_heap.live_buffers, 0);

    const MAX30100 before = dev;
    chain_heap.fail_calloc_number = chain_heap.callocs + 1;
    tick_ms += 4800;
    MAX30100_FindBPM(&dev, MAX30100_FilterMovMean(MAX30100_FilterDC(&dev)));
    EXPECT_EQ(dev.heart_rate, before.heart_rate);
    EXPECT_EQ(dev.hourly_counter, before.hourly_counter);
    EXPECT_EQ(chain_heap.live_buffers, 0);
}

} // namespace
