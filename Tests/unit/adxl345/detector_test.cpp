// The step detector on designed magnitude profiles. A profile is given as the values a position
// must hold AFTER smoothing; the fixture works out the raw magnitudes that the in-place smoothing
// turns into exactly those values (dyadic values keep every float sum exact), and feeds them the
// way the main loop does: bursts of 32, then passes while 38 or more wait.
#include "accel_bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

constexpr float kBase = 9.0f;

class Detector : public ::testing::Test {
  protected:
    void SetUp() override
    {
        accel_bus.reset();
        std::memset(&dev, 0, sizeof dev);
        dev.maxima_index = 255;
        // A ring already smoothed to a flat baseline, as after a long still period.
        for (float &m : dev.mags) {
            m = kBase;
        }
    }

    // Raw magnitudes for the smoothed profile `smoothed` (sample index -> value, else kBase).
    // Unless every residue class modulo 8 carries the same total deviation from the baseline, the
    // raw stream never settles back (the inverse of the window keeps an 8-periodic ripple), so
    // balancing deviations go in after the last designed position; they are shallow bumps or
    // dips, never qualifying maxima.
    void design(std::map<int, double> smoothed, int samples = 400)
    {
        const int balance_from = smoothed.empty() ? 0 : smoothed.rbegin()->first + 9;
        double per_class[8] = {};
        for (const auto &[k, v] : smoothed) {
            per_class[k % 8] += v - kBase;
        }
        for (int k = balance_from; k < balance_from + 8; k++) {
            if (per_class[k % 8] != 0.0) {
                smoothed[k] = kBase - per_class[k % 8];
                ASSERT_LT(smoothed[k], STEP_THRESHOLD) << "balance would add a maximum";
            }
        }
        auto s = [&](int k) {
            auto it = smoothed.find(k);
            return it == smoothed.end() ? double(kBase) : it->second;
        };
        raw.assign(samples + 8, kBase);
        for (int k = 0; k + 7 < int(raw.size()); k++) {
            double behind = 0.0, ahead = 0.0;
            for (int j = k - 7; j < k; j++) {
                behind += s(j);
            }
            for (int j = k; j < k + 7; j++) {
                ahead += raw[j];
            }
            raw[k + 7] = 15.0 * s(k) - behind - ahead;
        }
        for (int k = balance_from + 24; k < int(raw.size()); k++) {
            ASSERT_NEAR(raw[k], kBase, 1e-9) << "raw stream does not settle at " << k;
        }
    }

    void push(float magnitude)
    {
        dev.mags[dev.write_index] = magnitude;
        dev.write_index = (dev.write_index + 1) % NUMBER_OF_SAMPLES;
        dev.length = (dev.length + 1) % NUMBER_OF_SAMPLES;
    }

    // Runs detection passes until `count` more have run, pushing bursts as the chip would.
    void run_passes(int count)
    {
        UART_HandleTypeDef uart{};
        while (count > 0) {
            if (dev.length >= 38) {
                ASSERT_EQ(ADXL345_ProcessData(&dev, uart, 0), 1);
                passes++;
                count--;
                continue;
            }
            for (int i = 0; i < FIFO_SAMPLES; i++) {
                ASSERT_LT(fed, raw.size()) << "profile too short";
                push(static_cast<float>(raw[fed++]));
            }
        }
    }

    // Position k of the profile after the pass over it.
    float smoothed_at(int k) const { return dev.mags[k % NUMBER_OF_SAMPLES]; }

    ADXL345 dev;
    std::vector<double> raw;
    size_t fed = 0;
    int passes = 0;
};

TEST_F(Detector, FixtureReproducesTheDesignedProfile)
{
    design({{10, 12.25}, {11, 8.5}, {40, 13.0}});
    run_passes(2);
    EXPECT_EQ(smoothed_at(9), kBase);
    EXPECT_EQ(smoothed_at(10), 12.25f);
    EXPECT_EQ(smoothed_at(11), 8.5f);
    EXPECT_EQ(smoothed_at(40), 13.0f);
}

struct MaximumCase {
    const char *name;
    std::map<int, double> profile;
    bool qualifies; // position 10 becomes the bout's reference
};

class QualifyingMaximum : public Detector, public ::testing::WithParamInterface<MaximumCase> {};

TEST_P(QualifyingMaximum, NeedsAStrictPeakStrictlyBetweenTheBounds)
{
    design(GetParam().profile);
    run_passes(1);
    if (GetParam().qualifies) {
        EXPECT_EQ(dev.maxima_index, 10);
        EXPECT_EQ(dev.wd_first_step[0], 1);
        EXPECT_EQ(dev.wd_first_step[1], 10);
    } else {
        EXPECT_EQ(dev.maxima_index, 255);
        EXPECT_EQ(dev.wd_first_step[0], 0);
    }
    EXPECT_EQ(dev.step_number, 0u); // a bout's first maximum counts nothing on its own
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, QualifyingMaximum,
    ::testing::Values(MaximumCase{"exactly_10_5", {{10, 10.5}}, false},
                      MaximumCase{"just_above_10_5", {{10, 10.5 + 1.0 / 64}}, true},
                      MaximumCase{"exactly_16", {{10, 16.0}}, false},
                      MaximumCase{"just_below_16", {{10, 16.0 - 1.0 / 64}}, true},
                      MaximumCase{"equal_right_neighbour", {{10, 12.0}, {11, 12.0}}, false},
                      MaximumCase{"equal_left_neighbour", {{9, 12.0}, {10, 12.0}}, false},
                      MaximumCase{"lower_neighbours", {{9, 11.0}, {10, 12.0}, {11, 11.5}}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Two maxima of 13 with a trough of 5 between them, `spacing` positions apart.
struct SpacingCase {
    int spacing;
    uint32_t steps;
};

class Spacing : public Detector, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(Spacing, OnlyWalkingCadencesCountAndEveryMaximumMovesTheReference)
{
    // The second trough sits just before the second maximum: by the time a wide spacing is
    // judged, the pushes have overwritten the positions right after the first maximum.
    const int first = 5, second = first + GetParam().spacing;
    design({{first, 13.0}, {first + 8, 5.0}, {second - 8, 5.0}, {second, 13.0}});
    run_passes(second / PEAK_DETECT_WINDOW + 1);
    EXPECT_EQ(dev.step_number, GetParam().steps);
    EXPECT_EQ(dev.hourly_step_number, GetParam().steps);
    EXPECT_EQ(dev.maxima_index, second % NUMBER_OF_SAMPLES);
    EXPECT_EQ(dev.peaks[second], GetParam().steps != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, Spacing,
                         ::testing::Values(SpacingCase{20, 0}, SpacingCase{21, 2},
                                           SpacingCase{40, 2}, SpacingCase{59, 2},
                                           SpacingCase{60, 0}));

TEST_F(Detector, FreshBoutCreditsTheFirstMaximumWithTheFirstStep)
{
    design({{5, 13.0}, {13, 5.0}, {35, 13.0}, {43, 5.0}, {65, 13.0}});
    run_passes(1);
    EXPECT_EQ(dev.step_number, 0u);
    EXPECT_EQ(dev.distance, 0.0f);

    run_passes(1);
    EXPECT_EQ(dev.step_number, 2u);
    EXPECT_EQ(dev.wd_first_step[0], 0);
    float two_additions = static_cast<float>(0.0 + 0.762);
    two_additions = static_cast<float>(double(two_additions) + 0.762);
    EXPECT_EQ(dev.distance, two_additions);

    run_passes(1);
    EXPECT_EQ(dev.step_number, 3u); // stepping: one per counted maximum
    EXPECT_EQ(dev.hourly_step_number, 3);
    EXPECT_NEAR(dev.distance, 3 * 0.762, 1e-5);
}

struct RiseCase {
    const char *name;
    std::map<int, double> trough; // between the maxima at 5 and 35
    double second_maximum;
    uint32_t steps;
};

class Rise : public Detector, public ::testing::WithParamInterface<RiseCase> {};

TEST_P(Rise, ComparesAgainstTheWholeNumberTrough)
{
    std::map<int, double> profile = GetParam().trough;
    profile[5] = 12.0;
    profile[35] = GetParam().second_maximum;
    design(profile);
    run_passes(2);
    EXPECT_EQ(dev.step_number, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Trough, Rise,
    ::testing::Values(RiseCase{"rise_of_exactly_6", {{20, 8.5}}, 14.0, 0},
                      RiseCase{"rise_just_over_6", {{20, 8.5}}, 14.0625, 2},
                      RiseCase{"fraction_dropped", {{20, 8.7}}, 14.2, 2},
                      RiseCase{"lowest_of_two_troughs", {{15, 8.25}, {25, 8.75}}, 14.125, 2},
                      RiseCase{"flat_bottom_too_shallow", {{20, 8.5}, {21, 8.5}}, 14.0, 0},
                      RiseCase{"flat_bottom_deep_enough", {{20, 8.5}, {21, 8.5}}, 14.0625, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct BoutEndCase {
    int maximum;            // position of the bout's only maximum, in the first pass
    int passes_until_ended; // passes after the first one
};

class BoutEnd : public Detector, public ::testing::WithParamInterface<BoutEndCase> {};

TEST_P(BoutEnd, EndsAfterPassesWithoutAMaximumAtTheirEnd)
{
    design({{GetParam().maximum, 12.0}});
    run_passes(1);
    ASSERT_EQ(dev.maxima_index, GetParam().maximum);
    run_passes(GetParam().passes_until_ended - 1);
    EXPECT_EQ(dev.maxima_index, GetParam().maximum);
    run_passes(1);
    EXPECT_EQ(dev.maxima_index, 255);
    EXPECT_EQ(dev.wd_first_step[0], 1); // the credit stays pending for the next bout
}

INSTANTIATE_TEST_SUITE_P(LastPosition, BoutEnd,
                         ::testing::Values(BoutEndCase{10, 2}, BoutEndCase{29, 3}));

TEST_F(Detector, PendingCreditCarriesOverToTheNextBout)
{
    // A lone maximum, the bout ends, then a new bout's first counted step adds the credit once.
    design({{10, 12.0}, {130, 13.0}, {138, 5.0}, {160, 13.0}});
    run_passes(6);
    EXPECT_EQ(dev.step_number, 2u);
    EXPECT_EQ(dev.wd_first_step[0], 0);
}

TEST_F(Detector, StepIncrementsRunMaskedAndRestorePrimask)
{
    design({{5, 13.0}, {13, 5.0}, {35, 13.0}, {43, 5.0}, {65, 13.0}});
    accel_bus.watched = &dev;
    fake::core.primask = 0;
    run_passes(2);
    ASSERT_EQ(dev.step_number, 2u);
    ASSERT_EQ(accel_bus.steps_at_mask.size(), 2u);
    ASSERT_EQ(accel_bus.steps_at_restore.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(accel_bus.steps_at_mask[i], i);        // nothing changed before masking
        EXPECT_EQ(accel_bus.steps_at_restore[i], i + 1); // one increment inside
    }
    EXPECT_EQ(fake::core.primask, 0u);

    // Called with interrupts already masked, the section leaves them masked.
    fake::core.primask = 1;
    run_passes(1);
    EXPECT_EQ(dev.step_number, 3u);
    EXPECT_EQ(fake::core.primask, 1u);
}

TEST_F(Detector, FirstPassAfterStartLeavesEightPositionsRaw)
{
    I2C_HandleTypeDef bus{};
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    for (int i = 0; i < 68; i++) {
        accel_bus.push(encode_counts(0, 0, 200 + 7 * (i % 5)));
    }
    for (int i = 0; i < 38; i++) {
        ADXL345_ReadAccelerations(&dev);
    }
    float before[38];
    std::memcpy(before, dev.mags, sizeof before);
    UART_HandleTypeDef uart{};
    ADXL345_ProcessData(&dev, uart, 0);
    EXPECT_EQ(dev.init, 0);
    for (int p = 0; p < 8; p++) {
        EXPECT_EQ(dev.mags[p], before[p]) << p;
    }
    for (int p = 8; p < 30; p++) {
        EXPECT_NE(dev.mags[p], before[p]) << p;
    }
    EXPECT_EQ(dev.read_index, 30);
    EXPECT_EQ(dev.length, 8);

    // The next pass smooths from its first position on.
    for (int i = 0; i < 30; i++) {
        ADXL345_ReadAccelerations(&dev);
    }
    const float first_of_second = dev.mags[30];
    ADXL345_ProcessData(&dev, uart, 0);
    EXPECT_NE(dev.mags[30], first_of_second);
}

TEST_F(Detector, SmoothingAddsEachWindowInRingOrderAcrossTheRingsEnd)
{
    // Values whose sums round: a mean from the same 15 terms added in another order, or from a
    // term the ring does not hold at that moment, differs in its last bits.
    struct Case {
        uint8_t read_index;
        uint8_t init;
    };
    const Case cases[] = {{0, 0}, {37, 0}, {66, 0}, {90, 0}, {93, 1}};
    for (const Case &c : cases) {
        for (int p = 0; p < NUMBER_OF_SAMPLES; p++) {
            dev.mags[p] = 9.1f + 0.37f * float((p * 37) % 11) + 1.0f / float(p + 3);
        }
        dev.read_index = c.read_index;
        dev.init = c.init;
        // The in-place moving mean as a plain loop over the ring.
        float expected[NUMBER_OF_SAMPLES];
        std::memcpy(expected, dev.mags, sizeof expected);
        auto at = [](int p) {
            return ((p % NUMBER_OF_SAMPLES) + NUMBER_OF_SAMPLES) % NUMBER_OF_SAMPLES;
        };
        for (int i = c.init != 0 ? 8 : 0; i < PEAK_DETECT_WINDOW; i++) {
            float sum = 0.0f;
            for (int k = -7; k <= 7; k++) {
                sum = sum + expected[at(c.read_index + i + k)];
            }
            expected[at(c.read_index + i)] = sum / 15.0f;
        }
        ADXL345_SmoothData(&dev);
        EXPECT_EQ(dev.init, 0);
        for (int p = 0; p < NUMBER_OF_SAMPLES; p++) {
            ASSERT_EQ(dev.mags[p], expected[p])
                << "read index " << int(c.read_index) << ", position " << p;
        }
    }
}

TEST(FindMin, ReturnsTheLowestStrictTroughAsAWholeNumber)
{
    const struct {
        const char *name;
        std::vector<std::pair<int, float>> values; // over a flat 12.0
        uint8_t reference, index;
        float expected;
    } cases[] = {
        {"one_trough", {{20, 8.7f}}, 10, 30, 8.0f},
        {"lowest_of_two", {{15, 9.9f}, {22, 7.2f}}, 10, 30, 7.0f},
        {"flat_bottom_gives_lowest_examined", {{20, 8.7f}, {21, 8.7f}}, 10, 30, 8.0f},
        {"no_dip_gives_lowest_examined", {}, 10, 30, 12.0f},
        {"reference_not_examined", {{10, 1.0f}, {11, 9.5f}, {12, 11.0f}}, 10, 30, 9.0f},
        {"trough_beside_the_reference", {{11, 6.5f}}, 10, 30, 6.0f},
        {"walks_back_across_the_wrap", {{2, 12.5f}, {92, 7.5f}}, 90, 5, 7.0f},
    };
    for (const auto &c : cases) {
        ADXL345 dev{};
        for (float &m : dev.mags) {
            m = 12.0f;
        }
        for (const auto &[p, v] : c.values) {
            dev.mags[p] = v;
        }
        dev.mags[c.index] = 14.0f;
        dev.maxima_index = c.reference;
        EXPECT_EQ(ADXL345_FindMin(&dev, c.index), c.expected) << c.name;
    }
}

TEST_F(Detector, PrintShowsThePassValuesOnlyInModeOne)
{
    design({{10, 12.25}});
    for (int i = 0; i < 67; i++) {
        push(static_cast<float>(raw[fed++]));
    }
    UART_HandleTypeDef uart{};
    ::testing::internal::CaptureStdout();
    ADXL345_ProcessData(&dev, uart, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    ADXL345_ProcessData(&dev, uart, 1);
    std::ostringstream expected;
    for (int k = 30; k < 60; k++) {
        expected << "9.00\r\n";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected.str());

    dev.read_index = 0;
    ::testing::internal::CaptureStdout();
    ADXL345_HandlePrint(&dev, uart, 1);
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("12.25\r\n"), std::string::npos);
}

} // namespace
