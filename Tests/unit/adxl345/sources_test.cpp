// Acceleration sources: the synthetic walker's truth and signal, CSV replay and the CSV reader.
#include "accel_csv.h"
#include "accel_source.h"
#include "gaussian_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

constexpr uint64_t kS = 1'000'000'000;

double norm(const sim::Vec3 &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(SyntheticWalker, TrueStepsFollowTheCadenceOfEachSegment)
{
    sim::WalkerConfig config;
    config.segments = {sim::walking(10 * kS, 70 * kS, 1.8), sim::running(100 * kS, 130 * kS, 2.8)};
    const sim::SyntheticWalker walker(config);
    const struct {
        uint64_t t;
        uint64_t steps;
    } cases[] = {{5 * kS, 0},    {10 * kS, 0},    {20 * kS, 18},  {70 * kS, 108},
                 {90 * kS, 108}, {110 * kS, 136}, {200 * kS, 192}};
    for (const auto &c : cases) {
        EXPECT_EQ(walker.true_steps(c.t), c.steps) << c.t;
    }
}

// The window's keys: from the first live change on, the wearer does what the keys said and the
// configured segments no longer count; before it, the truth is as configured.
TEST(SyntheticWalker, LiveActivityTakesOverFromTheConfiguredSegments)
{
    sim::WalkerConfig config;
    config.noise_ms2 = 0.0;
    config.segments = {sim::walking(10 * kS, 70 * kS, 2.0), sim::running(100 * kS, 130 * kS, 3.0)};
    sim::SyntheticWalker walker(config);
    walker.set_live_activity(40 * kS, sim::ActivitySegment::Kind::rest, 0.0);  // stops the walk
    walker.set_live_activity(110 * kS, sim::ActivitySegment::Kind::walk, 1.5); // not the run
    walker.set_live_activity(150 * kS, sim::ActivitySegment::Kind::run, 2.5);
    walker.set_live_activity(170 * kS, sim::ActivitySegment::Kind::rest, 0.0);
    const struct {
        uint64_t t;
        uint64_t steps;
        sim::ActivitySegment::Kind kind;
    } cases[] = {
        {30 * kS, 40, sim::ActivitySegment::Kind::walk},   // configured walk
        {60 * kS, 60, sim::ActivitySegment::Kind::rest},   // stopped at 40 s
        {120 * kS, 75, sim::ActivitySegment::Kind::walk},  // live walk, no run
        {160 * kS, 145, sim::ActivitySegment::Kind::run},  // 60 walked, 25 run
        {300 * kS, 170, sim::ActivitySegment::Kind::rest}, // 50 run, then rest
    };
    for (const auto &c : cases) {
        EXPECT_EQ(walker.true_steps(c.t), c.steps) << c.t;
        const sim::ActivitySegment *a = walker.activity_at(c.t);
        EXPECT_EQ(a == nullptr ? sim::ActivitySegment::Kind::rest : a->kind, c.kind) << c.t;
    }
    // Resting means gravity alone; before the first change the configured walk still bounces.
    EXPECT_NEAR(norm(walker.at(60 * kS + kS / 4)), sim::kStandardGravity, 1e-9);
    EXPECT_GT(std::fabs(norm(walker.at(20 * kS + kS / 4)) - sim::kStandardGravity), 1.0);
    EXPECT_THROW(walker.set_live_activity(160 * kS, sim::ActivitySegment::Kind::walk, 1.0),
                 std::invalid_argument);
    EXPECT_THROW(walker.set_live_activity(400 * kS, sim::ActivitySegment::Kind::walk, 0.0),
                 std::invalid_argument);
}

TEST(SyntheticWalker, RestFeelsGravityAlongTheGivenVertical)
{
    sim::WalkerConfig config;
    config.up = {0.0, 3.0, 4.0}; // tilted: 0.6 on y, 0.8 on z
    config.noise_ms2 = 0.0;
    sim::SyntheticWalker walker(config);
    const sim::Vec3 a = walker.at(3 * kS);
    EXPECT_NEAR(a.x, 0.0, 1e-12);
    EXPECT_NEAR(a.y, 0.6 * sim::kStandardGravity, 1e-12);
    EXPECT_NEAR(a.z, 0.8 * sim::kStandardGravity, 1e-12);
}

TEST(SyntheticWalker, WalkingBouncesOncePerStep)
{
    sim::WalkerConfig config;
    config.noise_ms2 = 0.0;
    config.segments = {sim::walking(0, 100 * kS, 2.0)};
    sim::SyntheticWalker walker(config);
    // Peaks of the magnitude at half steps, troughs at whole steps.
    const double peak = norm(walker.at(kS / 4)), trough = norm(walker.at(kS / 2));
    EXPECT_GT(peak, sim::kStandardGravity + 5.0);
    EXPECT_LT(trough, sim::kStandardGravity - 2.0);
    EXPECT_NEAR(norm(walker.at(kS / 4 + 5 * kS)), peak, 1e-9);
}

TEST(SyntheticWalker, NoiseIsSeededAndDeterministic)
{
    sim::WalkerConfig config;
    config.seed = 7;
    sim::SyntheticWalker a(config), b(config);
    config.seed = 8;
    sim::SyntheticWalker c(config);
    bool differs = false;
    for (uint64_t t = 0; t < kS; t += kS / 50) {
        const sim::Vec3 va = a.at(t), vb = b.at(t), vc = c.at(t);
        ASSERT_EQ(va.x, vb.x);
        ASSERT_EQ(va.z, vb.z);
        differs = differs || va.x != vc.x;
    }
    EXPECT_TRUE(differs);
    // Asking again for an earlier instant gives the same value as before.
    const sim::Vec3 again = a.at(kS / 50 * 3);
    EXPECT_EQ(again.x, b.at(kS / 50 * 3).x);
}

TEST(CsvAccelSource, InterpolatesBetweenSamplesAndHoldsOutside)
{
    std::istringstream csv("t,x,y,z\n1.0,0,0,10\n1.5,2,4,8\n2.0,4,0,6\n");
    sim::CsvAccelSource source(sim::read_accel_csv(csv), 100);
    const sim::Vec3 mid = source.at(kS / 4); // t = 1.25 s in the file
    EXPECT_DOUBLE_EQ(mid.x, 1.0);
    EXPECT_DOUBLE_EQ(mid.y, 2.0);
    EXPECT_DOUBLE_EQ(mid.z, 9.0);
    EXPECT_DOUBLE_EQ(source.at(kS * 3 / 4).x, 3.0);
    EXPECT_DOUBLE_EQ(source.at(10 * kS).z, 6.0);
    EXPECT_DOUBLE_EQ(source.at(0).z, 10.0);
    EXPECT_EQ(source.true_steps(kS / 2), 50u);
    EXPECT_EQ(source.true_steps(5 * kS), 100u);
}

TEST(AccelCsv, AcceptsAnyColumnOrderAndIgnoresExtraColumns)
{
    std::istringstream csv("z,label,t,y,x\r\n9.8,a,0.00,1,2\r\n\r\n9.7,b,0.02,3,4\r\n");
    const sim::AccelRecording rec = sim::read_accel_csv(csv);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec.t[1], 0.02);
    EXPECT_EQ(rec.x[1], 4.0);
    EXPECT_EQ(rec.y[0], 1.0);
    EXPECT_EQ(rec.z[1], 9.7);
}

TEST(AccelCsv, BadFilesNameTheLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"", "line 1: empty file"},
        {"t,x,y\n0,1,2\n", "line 1: header has no column 'z'"},
        {"t,x,y,z\n", "line 2: no samples"},
        {"t,x,y,z\n0,1,2,3\n0.02,1,abc,3\n", "line 3: column 'y' is not a number: 'abc'"},
        {"t,x,y,z\n0,1,2,3\n0.02,1,2,3\n0.02,1,2,3\n", "line 4: time 0.02 does not increase"},
        {"t,x,y,z\n0,1,2,3\n0.02,1,2\n", "line 3: expected 4 fields, found 3"},
        {"t,x,y,z\n0,1,,3\n", "line 2: column 'y' is not a number: ''"},
    };
    for (const auto &c : cases) {
        std::istringstream in(c.text);
        try {
            sim::read_accel_csv(in);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sim::AccelCsvError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

} // namespace

// The noise generator: standard normal in its moments and tails, the same value for the same
// position whatever the order of the queries, and independent across seeds, channels and streams.
TEST(GaussianNoise, IsStandardNormalAndDrawnByPosition)
{
    const sim::GaussianNoise g(1, sim::GaussianNoise::kAcceleration);
    constexpr int kN = 400000;
    double sum = 0, sum2 = 0, sum4 = 0, cross = 0;
    int beyond1 = 0, beyond3 = 0, beyond4 = 0;
    double previous = 0;
    for (int i = 0; i < kN; i++) {
        const double x = g.at(uint64_t(i), 0);
        sum += x;
        sum2 += x * x;
        sum4 += x * x * x * x;
        cross += x * previous;
        previous = x;
        beyond1 += std::fabs(x) > 1.0;
        beyond3 += std::fabs(x) > 3.0;
        beyond4 += std::fabs(x) > 4.0;
    }
    const double mean = sum / kN, var = sum2 / kN;
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(var, 1.0, 0.01);
    EXPECT_NEAR(sum4 / kN / (var * var), 3.0, 0.06);   // kurtosis of a normal
    EXPECT_NEAR(double(beyond1) / kN, 0.3173, 0.004);  // two-sided 1-sigma tail
    EXPECT_NEAR(double(beyond3) / kN, 0.0027, 0.0005); // and 3-sigma, through the tail code
    EXPECT_NEAR(beyond4, 25, 15);       // 6.3e-5 of the draws: the tail beyond the base layer
    EXPECT_NEAR(cross / kN, 0.0, 0.01); // neighbours uncorrelated

    // By position: asking again, or backwards, gives the same values.
    EXPECT_EQ(g.at(123456, 2), g.at(123456, 2));
    const sim::GaussianNoise same(1, sim::GaussianNoise::kAcceleration);
    EXPECT_EQ(same.at(7, 1), g.at(7, 1));

    // Other channels, seeds and streams are not copies or shifts of this one.
    const sim::GaussianNoise seed2(2, sim::GaussianNoise::kAcceleration);
    const sim::GaussianNoise light(1, sim::GaussianNoise::kLight);
    double c_channel = 0, c_seed = 0, c_stream = 0, c_shift = 0;
    for (int i = 0; i < 100000; i++) {
        const double x = g.at(uint64_t(i), 0);
        c_channel += x * g.at(uint64_t(i), 1);
        c_seed += x * seed2.at(uint64_t(i), 0);
        c_stream += x * light.at(uint64_t(i), 0);
        c_shift += x * g.at(uint64_t(i) + 1, 1);
    }
    for (double c : {c_channel, c_seed, c_stream, c_shift}) {
        EXPECT_NEAR(c / 100000, 0.0, 0.015);
    }
}
