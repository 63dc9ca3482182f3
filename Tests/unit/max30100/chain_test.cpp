// The heart-rate chain: DC removal, moving mean, and the peak, trough and rate analysis on
// smoothed buffers built from straight segments, so each case shows one rule of the analysis.
#include "pulse_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// A smoothed buffer through the given (position, value) knots, straight between them and level
// before the first and after the last.
float *through(const std::vector<std::pair<int, float>> &knots)
{
    auto *d = static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        float v = knots.front().second;
        for (size_t k = 0; k + 1 < knots.size(); k++) {
            const auto [a, va] = knots[k];
            const auto [b, vb] = knots[k + 1];
            if (i >= a && i <= b) {
                v = va + (vb - va) * float(i - a) / float(b - a);
                break;
            }
            if (i > b) {
                v = vb;
            }
        }
        d[i] = v;
    }
    return d;
}

// Peaks of height `high` at the given positions, each falling straight to a V trough of height
// `low` `descent` samples later and rising from there to the next peak.
std::vector<std::pair<int, float>> pulses(const std::vector<int> &at, float high, float low,
                                          int descent)
{
    std::vector<std::pair<int, float>> knots{{0, low}};
    for (size_t k = 0; k < at.size(); k++) {
        knots.emplace_back(at[k], high);
        knots.emplace_back(at[k] + descent, low);
    }
    knots.emplace_back(at.back() + descent + 10, high); // the last trough rises again
    return knots;
}

std::vector<int> every(int first, int spacing, int count)
{
    std::vector<int> at;
    for (int k = 0; k < count; k++) {
        at.push_back(first + k * spacing);
    }
    return at;
}

class Chain : public ::testing::Test {
  protected:
    void SetUp() override
    {
        pulse_bus.reset();
        chain_heap.reset();
    }
    void TearDown() override { EXPECT_EQ(chain_heap.live_buffers, 0) << "a buffer was left"; }
    void find(float *d) { MAX30100_FindBPM(&dev, d); }

    MAX30100 dev{};
};

TEST_F(Chain, SpacingLimitsAreExclusive)
{
    struct Case {
        std::vector<int> at;
        int intervals;
        float heart_rate; // from 0, half the estimate
    };
    const Case cases[] = {
        {every(20, 13, 4), 0, 0.0f},
        {every(20, 14, 4), 3, 3000.0f / 14.0f / 2.0f},
        {{20, 33, 47, 61}, 2, 3000.0f / 14.0f / 2.0f}, // the 13 is skipped, the 14s count
        {every(10, 99, 3), 2, 3000.0f / 99.0f / 2.0f},
        {every(10, 100, 3), 0, 0.0f},
    };
    for (const Case &c : cases) {
        dev = MAX30100{};
        find(through(pulses(c.at, 100.0f, -100.0f, 8)));
        EXPECT_EQ(dev.peaks_found, c.intervals) << c.at[1] - c.at[0];
        EXPECT_FLOAT_EQ(dev.heart_rate, c.heart_rate) << c.at[1] - c.at[0];
    }
}

TEST_F(Chain, PeakHeightAgainstTheLowestTroughBefore)
{
    struct Case {
        const char *name;
        float high, low;
        int intervals;
    };
    const Case cases[] = {
        {"difference 41", 51.0f, 10.0f, 3},
        {"difference exactly 40", 50.0f, 10.0f, 0},
        {"fraction dropped: 50.9 over 10 is 40", 50.9f, 10.0f, 0},
        {"height 300 counts as 44: 44 over 3 passes", 300.0f, 3.0f, 3},
        {"height 300 counts as 44: 44 over 4 is 40", 300.0f, 4.0f, 0},
        {"below zero counts as 0: 0 over -45 passes", -10.0f, -45.0f, 3},
        {"height 300 counts as 44, far below a trough of 200", 300.0f, 200.0f, 3},
    };
    for (const Case &c : cases) {
        dev = MAX30100{};
        find(through(pulses(every(20, 40, 4), c.high, c.low, 20)));
        EXPECT_EQ(dev.peaks_found, c.intervals) << c.name;
        EXPECT_EQ(dev.mins_found, 4) << c.name;
    }
}

TEST_F(Chain, WithoutATroughBetweenPeaksEveryHeightPasses)
{
    // Flat-bottomed dips hold no strict trough; the same heights over V troughs fail.
    std::vector<std::pair<int, float>> flat{{0, 0.0f}};
    for (int p : every(20, 40, 4)) {
        flat.insert(flat.end(), {{p, 30.0f}, {p + 10, 0.0f}, {p + 25, 0.0f}});
    }
    flat.emplace_back(170, 30.0f);
    find(through(flat));
    EXPECT_EQ(dev.mins_found, 0);
    EXPECT_EQ(dev.peaks_found, 3);
    EXPECT_FLOAT_EQ(dev.heart_rate, 75.0f / 2.0f);

    dev = MAX30100{};
    find(through(pulses(every(20, 40, 4), 30.0f, 0.0f, 20)));
    EXPECT_EQ(dev.peaks_found, 0);
}

TEST_F(Chain, DescentMustBeLongerThanSixAndDropMoreThanTen)
{
    struct Case {
        const char *name;
        int trough_after; // the rise comes one sample after the trough
        float after_trough;
        int intervals;
    };
    // The peak is 100, the trough -100; the sample after the trough sets the drop.
    const Case cases[] = {
        {"descent 6", 5, 0.0f, 0},
        {"descent 7", 6, 0.0f, 3},
        {"drop exactly 10", 8, 90.0f, 0},
        {"drop 10.5", 8, 89.5f, 3},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<int, float>> knots{{0, -100.0f}};
        for (int p : every(20, 40, 4)) {
            const int t = p + c.trough_after;
            knots.insert(knots.end(), {{p, 100.0f}, {t, -100.0f}, {t + 1, c.after_trough}});
        }
        knots.emplace_back(180, 100.0f);
        dev = MAX30100{};
        find(through(knots));
        EXPECT_EQ(dev.peaks_found, c.intervals) << c.name;
    }
}

TEST_F(Chain, DescentRunningToTheEndIsNotAccepted)
{
    // The last peak falls all the way to position 239; the walk stops there.
    const std::vector<std::pair<int, float>> knots{{0, -100.0f},   {60, 100.0f},   {80, -100.0f},
                                                   {100, 100.0f},  {120, -100.0f}, {140, 100.0f},
                                                   {160, -100.0f}, {180, 100.0f},  {239, -300.0f}};
    find(through(knots));
    EXPECT_EQ(dev.peaks_found, 2); // 40 and 40; the peak at 180 would add a third
}

TEST_F(Chain, FewerThanTwoIntervalsLeaveTheRateAndTheHourAlone)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, float>> knots;
        int intervals, troughs;
    };
    const Case cases[] = {
        {"one interval", pulses({40, 80}, 100.0f, -100.0f, 20), 1, 2},
        {"flat", {{0, 17.0f}}, 0, 0},
    };
    for (const Case &c : cases) {
        dev = MAX30100{};
        dev.heart_rate = 70.5f;
        dev.hourly_avg = 300;
        dev.hourly_counter = 4;
        dev.peaks_found = dev.mins_found = 9;
        find(through(c.knots));
        EXPECT_EQ(dev.heart_rate, 70.5f) << c.name;
        EXPECT_EQ(dev.hourly_avg, 300u) << c.name;
        EXPECT_EQ(dev.hourly_counter, 4) << c.name;
        EXPECT_EQ(dev.peaks_found, c.intervals) << c.name;
        EXPECT_EQ(dev.mins_found, c.troughs) << c.name;
        EXPECT_EQ(fake::core.masks, 0) << c.name;
    }
}

TEST_F(Chain, RunningRateMovesHalfwayAndTheHourSumsWholeValues)
{
    // Spacing 40 estimates 75: from 0 the shown rate goes 37.5, 56.25, 65.625.
    const float shown[] = {37.5f, 56.25f, 65.625f};
    const uint32_t sums[] = {37, 93, 158};
    for (int n = 0; n < 3; n++) {
        find(through(pulses(every(20, 40, 4), 100.0f, -100.0f, 20)));
        EXPECT_EQ(dev.heart_rate, shown[n]);
        EXPECT_EQ(dev.hourly_avg, sums[n]);
        EXPECT_EQ(dev.hourly_counter, n + 1);
    }
}

TEST_F(Chain, HourlyPairIsUpdatedUnderTheMask)
{
    // The clock tick takes the hour just before the mask: the update must start from its zeros.
    dev.hourly_avg = 1000;
    dev.hourly_counter = 20;
    pulse_bus.on_mask = [this] {
        dev.hourly_avg = 0;
        dev.hourly_counter = 0;
    };
    find(through(pulses(every(20, 40, 4), 100.0f, -100.0f, 20)));
    EXPECT_EQ(fake::core.masks, 1);
    EXPECT_EQ(fake::core.primask, 0u);
    EXPECT_EQ(dev.hourly_avg, 37u);
    EXPECT_EQ(dev.hourly_counter, 1);
}

TEST_F(Chain, TroughTableKeepsTheFirstSeventyTwo)
{
    // A zigzag of period 3 has 78 troughs from position 2 on.
    std::vector<std::pair<int, float>> knots;
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        knots.emplace_back(i, i % 3 == 2 ? -5.0f : float(i % 3));
    }
    find(through(knots));
    EXPECT_EQ(dev.mins_found, 72);
}

TEST_F(Chain, DcFilterRemovesTheLevelAndFollowsSignedSteps)
{
    uint16_t raw[SAMPLE_SIZE];
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        raw[i] = i < 100 ? 60000 : (i < 200 ? 60100 : 59900);
    }
    dev.raw_samples = raw;
    float *y = MAX30100_FilterDC(&dev);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[99], 0.0f);
    EXPECT_EQ(y[100], 100.0f);
    EXPECT_EQ(y[101], 95.0f);
    EXPECT_EQ(y[102], 90.25f);
    // The fall is -200, not the unsigned difference.
    EXPECT_EQ(y[200], static_cast<float>(-200.0 + 0.95 * static_cast<double>(y[199])));
    EXPECT_LT(y[200], -199.0f);
    // In double precision 0.95 x 90.25 rounds to 85.737503; in single it would be 85.737495.
    EXPECT_EQ(y[103], 85.73750305175781f);
    free(y);
}

TEST_F(Chain, MovingMeanWindowShrinksSymmetricallyAtTheEnds)
{
    // A ramp's symmetric means are the ramp itself; a one-sided window would bend it at the ends.
    float *ramp = static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        ramp[i] = float(i);
    }
    float *z = MAX30100_FilterMovMean(ramp);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        ASSERT_EQ(z[i], float(i)) << i;
    }
    free(z);

    // An impulse shows each window's width: 1 / (2k + 1) at the ends, 31 samples inside.
    struct Case {
        int at;
        std::vector<std::pair<int, float>> expected;
    };
    const Case cases[] = {
        {0, {{0, 1.0f}, {1, 1.0f / 3.0f}, {15, 1.0f / 31.0f}, {16, 0.0f}}},
        {239, {{239, 1.0f}, {238, 1.0f / 3.0f}, {224, 1.0f / 31.0f}, {223, 0.0f}}},
        {120, {{104, 0.0f}, {105, 1.0f / 31.0f}, {135, 1.0f / 31.0f}, {136, 0.0f}}},
    };
    for (const Case &c : cases) {
        float *impulse = static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
        impulse[c.at] = 1.0f;
        z = MAX30100_FilterMovMean(impulse);
        for (const auto &[i, v] : c.expected) {
            EXPECT_EQ(z[i], v) << "impulse at " << c.at << ", position " << i;
        }
        free(z);
    }
}

TEST_F(Chain, MovingMeanAddsEachWindowFromItsFirstSample)
{
    // Sums that round: each mean must be its window's samples added in index order, the order
    // the chip and every other build of the chain agree on to the bit.
    float *y = static_cast<float *>(calloc(SAMPLE_SIZE, sizeof(float)));
    float signal[SAMPLE_SIZE];
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        signal[i] = 0.1f * float((i * 53) % 97) - 3.3f + 1.0f / float(i + 7);
        y[i] = signal[i];
    }
    float *z = MAX30100_FilterMovMean(y);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        const int k = std::min({HALF_WINDOW, i, SAMPLE_SIZE - 1 - i});
        float sum = 0.0f;
        for (int j = i - k; j <= i + k; j++) {
            sum = sum + signal[j];
        }
        ASSERT_EQ(z[i], sum / float(2 * k + 1)) << i;
    }
    free(z);
}

TEST_F(Chain, BuffersAreHandedOnAndFreedAndFailedAllocationsEndTheEstimate)
{
    uint16_t raw[SAMPLE_SIZE];
    for (int i = 0; i < SAMPLE_SIZE; i++) {
        raw[i] = static_cast<uint16_t>(30000 + (i % 40 < 8 ? -60 * (i % 40) : 0));
    }
    struct Case {
        const char *name;
        int failing_calloc; // 0 = none
        bool estimates;
    };
    const Case cases[] = {
        {"both obtained", 0, true},
        {"DC buffer refused", 1, false},
        {"moving-mean buffer refused", 2, false},
    };
    for (const Case &c : cases) {
        pulse_bus.reset();
        chain_heap.reset();
        chain_heap.fail_calloc_number = c.failing_calloc;
        dev = MAX30100{};
        dev.raw_samples = raw;
        dev.heart_rate = 50.0f;
        dev.of = 1;
        float *y = MAX30100_FilterDC(&dev);
        float *z = MAX30100_FilterMovMean(y);
        EXPECT_LE(chain_heap.live_buffers, 1) << c.name;
        MAX30100_FindBPM(&dev, z);
        EXPECT_EQ(chain_heap.live_buffers, 0) << c.name;
        EXPECT_LE(chain_heap.peak_buffers, 2) << c.name;
        EXPECT_EQ(dev.heart_rate != 50.0f, c.estimates) << c.name;
        EXPECT_EQ(dev.hourly_counter, c.estimates ? 1 : 0) << c.name;
    }
    EXPECT_EQ(MAX30100_FilterMovMean(nullptr), nullptr);
}

} // namespace
