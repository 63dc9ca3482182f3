// The validated step detector on synthetic wrist signals, through the driver: every sample goes
// through the register bytes, the driver's conversion and the magnitude ring, in bursts of 32,
// with detection passes while 38 or more magnitudes wait, as in the main loop.
#include "accel_bus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kG = 9.80665;
constexpr double kCountsPerMs2 = 256.0 / 9.81;

struct Vec {
    double x, y, z;
};

Vec unit(Vec v)
{
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

// Acceleration at time t (seconds), in m/s^2, in the sensor's frame.
using Signal = std::function<Vec(double)>;

// A wrist on a walk: the step's vertical bounce at the cadence and the arm's swing at half of
// it, on gravity along `up`; rest outside [from, to).
Signal walk(double cadence, Vec up, double from, double to, double bounce = 3.0, double swing = 3.0)
{
    const Vec u = unit(up);
    // A horizontal direction for the swing.
    const Vec f = unit(std::fabs(u.z) < 0.9 ? Vec{-u.y, u.x, 0.0} : Vec{1.0, 0.0, -u.x / u.z});
    return [=](double t) {
        double b = 0.0, s = 0.0;
        if (t >= from && t < to) {
            const double phase = cadence * (t - from);
            b = -bounce * std::cos(2.0 * kPi * phase);
            s = swing * std::sin(kPi * phase);
        }
        return Vec{u.x * (kG + b) + f.x * s, u.y * (kG + b) + f.y * s, u.z * (kG + b) + f.z * s};
    };
}

Signal sum(std::vector<Signal> parts)
{
    return [=](double t) {
        Vec a{0.0, 0.0, 0.0};
        for (const Signal &p : parts) {
            const Vec v = p(t);
            a = {a.x + v.x, a.y + v.y, a.z + v.z};
        }
        return a;
    };
}

// A deliberate movement of the arm: one smooth bump of `peak` m/s^2 along x lasting `width`
// seconds from `at`.
Signal gesture(double at, double width, double peak)
{
    return [=](double t) {
        const double u = (t - at) / width;
        const double a = (u > 0.0 && u < 1.0) ? peak * std::sin(kPi * u) : 0.0;
        return Vec{a, 0.0, 0.0};
    };
}

// A hard bump of the arm, two axes at once near the sensor's range: `peak` m/s^2 along x and half
// of it along z, the axis of gravity with the watch face up, lasting `width` seconds from `at`.
Signal bump(double at, double width, double peak)
{
    return [=](double t) {
        const double u = (t - at) / width;
        const double a = (u > 0.0 && u < 1.0) ? peak * std::sin(kPi * u) : 0.0;
        return Vec{a, 0.0, a / 2.0};
    };
}

class Validated : public ::testing::Test {
  protected:
    void SetUp() override
    {
        accel_bus.reset();
        std::memset(&dev, 0, sizeof dev);
        ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    }

    // Feeds `seconds` of the signal with Gaussian noise of `noise` m/s^2 per axis.
    void run(const Signal &signal, double seconds, double noise = 0.05, unsigned seed = 1)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> gauss(0.0, 1.0);
        UART_HandleTypeDef uart{};
        const long samples = std::lround(seconds * DATA_RATE);
        auto count = [&](double a) {
            const long c = std::lround((a + noise * gauss(rng)) * kCountsPerMs2);
            return static_cast<int>(c < -512 ? -512 : (c > 511 ? 511 : c));
        };
        for (long first = 0; first < samples; first += FIFO_SAMPLES) {
            for (int i = 0; i < FIFO_SAMPLES; i++) {
                const Vec a = signal(static_cast<double>(clock++) / DATA_RATE);
                // The chip's z axis points the other way from the frame the driver reports.
                accel_bus.push(encode_counts(count(a.x), count(a.y), -count(a.z)));
                ASSERT_EQ(ADXL345_ReadAccelerations(&dev), HAL_OK);
            }
            while (dev.length >= 38) {
                ASSERT_EQ(ADXL345_ProcessData(&dev, uart, 0), 1);
            }
        }
    }

    ADXL345 dev;
    I2C_HandleTypeDef bus{};
    long clock = 0; // samples fed since the start
};

TEST(ValidatedName, NamesItself)
{
    EXPECT_STREQ(ADXL345_DetectorName(), "validated");
}

struct WalkCase {
    const char *name;
    double cadence;
    Vec up;
    double noise;
};

class Walks : public Validated, public ::testing::WithParamInterface<WalkCase> {};

// A minute of walking, whatever the cadence in the walking and running range, the watch's
// orientation and the sensor noise: within 2 % of the true steps.
TEST_P(Walks, CountsEveryCadenceAndOrientationWithin2Percent)
{
    const WalkCase &c = GetParam();
    run(walk(c.cadence, c.up, 5.0, 65.0), 75.0, c.noise);
    const double truth = 60.0 * c.cadence;
    EXPECT_NEAR(static_cast<double>(dev.step_number), truth, 0.02 * truth) << c.name;
    EXPECT_EQ(dev.hourly_step_number, dev.step_number);
    EXPECT_NEAR(dev.distance, dev.step_number * 0.762, 1e-3 * dev.step_number); // 0.762 m each
}

INSTANTIATE_TEST_SUITE_P(Table, Walks,
                         ::testing::Values(WalkCase{"1.0/s face up", 1.0, {0, 0, 1}, 0.05},
                                           WalkCase{"1.2/s face up", 1.2, {0, 0, 1}, 0.05},
                                           WalkCase{"1.6/s face up", 1.6, {0, 0, 1}, 0.05},
                                           WalkCase{"2.0/s face up", 2.0, {0, 0, 1}, 0.05},
                                           WalkCase{"2.4/s face up", 2.4, {0, 0, 1}, 0.05},
                                           WalkCase{"2.8/s face up", 2.8, {0, 0, 1}, 0.05},
                                           WalkCase{"3.2/s face up", 3.2, {0, 0, 1}, 0.05},
                                           WalkCase{"3.4/s face up", 3.4, {0, 0, 1}, 0.05},
                                           WalkCase{"1.8/s arm hanging", 1.8, {1, 0, 0}, 0.05},
                                           WalkCase{"1.8/s face down", 1.8, {0, 0, -1}, 0.05},
                                           WalkCase{"1.8/s tilted", 1.8, {0.5, -0.6, 0.62}, 0.05},
                                           WalkCase{"2.2/s noisy", 2.2, {0, 1, 0}, 0.3}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

struct StillCase {
    const char *name;
    Signal signal;
    double noise;
};

class NotWalking : public Validated, public ::testing::WithParamInterface<StillCase> {};

// Two minutes of a resting arm, noise or arm gestures: no step at all.
TEST_P(NotWalking, CountsNothing)
{
    const StillCase &c = GetParam();
    run(c.signal, 120.0, c.noise);
    EXPECT_EQ(dev.step_number, 0u) << c.name;
    EXPECT_EQ(dev.hourly_step_number, 0u) << c.name;
}

Signal at_rest(Vec up)
{
    return walk(1.0, up, 0.0, 0.0);
}

// Gestures at irregular moments, strong enough to pass any threshold.
Signal gestures()
{
    std::vector<Signal> parts{at_rest({0, 0, 1})};
    const double at[] = {3.0,  4.1,  7.9,  8.4,  12.0, 15.5, 16.1, 21.0, 22.9, 23.3, 30.0, 31.7,
                         32.2, 40.0, 44.4, 45.0, 52.5, 53.0, 60.0, 61.3, 70.2, 71.0, 72.8, 90.0};
    for (double t : at) {
        parts.push_back(gesture(t, 0.3, 6.0));
    }
    return sum(parts);
}

// `count` waves of the hand along x at a steady `rate` from `from`, of `peak` m/s^2.
Signal waves(double rate, double from, int count, double peak)
{
    return [=](double t) {
        const double phase = rate * (t - from);
        const double a = (phase > 0.0 && phase < count)
                             ? peak * std::sin(kPi * phase) * std::sin(kPi * phase)
                             : 0.0;
        return Vec{a, 0.0, 0.0};
    };
}

// Five, then six waves of the hand at a steady beat: a rhythm, but too short for a walk.
Signal short_waving()
{
    return sum({at_rest({0, 0, 1}), waves(1.5, 10.0, 5, 6.0), waves(2.0, 50.0, 6, 6.0)});
}

// Typing: small random taps on top of a resting arm, mostly below the noise floor.
Signal typing()
{
    return [](double t) {
        const double tap = 0.3 * std::sin(2.0 * kPi * 7.0 * t) * std::sin(2.0 * kPi * 0.37 * t);
        return Vec{tap, 0.0, kG};
    };
}

INSTANTIATE_TEST_SUITE_P(Table, NotWalking,
                         ::testing::Values(StillCase{"at rest", at_rest({0, 0, 1}), 0.05},
                                           StillCase{"noisy rest", at_rest({1, 1, 0}), 0.3},
                                           StillCase{"arm gestures", gestures(), 0.05},
                                           StillCase{"short waving", short_waving(), 0.05},
                                           StillCase{"typing", typing(), 0.05}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// A walk that starts, stops and starts again: both bouts counted in full once their rhythm is
// established (the first eight steps are credited together), nothing while standing between
// them or after.
TEST_F(Validated, WalkThatStartsAndStops)
{
    const Signal first = walk(1.8, {0, 0, 1}, 10.0, 40.0);
    const Signal second = walk(2.2, {0, 0, 1}, 60.0, 80.0);
    const Signal both = [=](double t) { return t < 50.0 ? first(t) : second(t); };

    run(both, 12.0);
    EXPECT_EQ(dev.step_number, 0u) << "no count before the rhythm is established";
    run(both, 38.0); // to 50 s
    const uint32_t after_first = dev.step_number;
    EXPECT_NEAR(after_first, 54.0, 1.0);
    run(both, 8.0); // standing, to 58 s
    EXPECT_EQ(dev.step_number, after_first);
    run(both, 40.0); // the second walk and 18 s of standing
    EXPECT_NEAR(dev.step_number - after_first, 44.0, 1.0);
    EXPECT_EQ(dev.hourly_step_number, dev.step_number);
}

// A walk at 2 steps/s from 2 s to `walk_until`, then busy arm movement with the watch face up
// until `until`: bumps as strong as the steps, as often, but at no steady beat (0.6 to 1.8
// walking periods apart).
Signal walk_then_busy_arm(double walk_until, double until)
{
    const double gaps[] = {0.3, 0.75, 0.45, 0.9, 0.35, 0.8, 0.55, 0.4, 0.85};
    std::vector<Signal> parts{walk(2.0, {0, 0, 1}, 2.0, walk_until)};
    double at = walk_until;
    for (int i = 0; at < until; i++) {
        at += gaps[i % 9];
        parts.push_back([=](double t) {
            const double u = (t - at) / 0.2;
            return Vec{0.0, 0.0, (u > 0.0 && u < 1.0) ? 4.0 * std::sin(kPi * u) : 0.0};
        });
    }
    return sum(parts);
}

// The walk ends once its rhythm is lost; counting every bump as a step (or two) is the fault this
// catches.
TEST_F(Validated, WalkEndsWhenItsBeatIsLost)
{
    run(walk_then_busy_arm(14.0, 40.0), 45.0); // a walk of 24 steps, period 0.5 s
    // The walk's 24 steps, and at most the bumps of the eight intervals that lost its beat.
    EXPECT_GE(dev.step_number, 23u);
    EXPECT_LE(dev.step_number, 24u + 8u) << "the bumps after the walk are not steps";
}

// A gentle walk (steps of 0.6 m/s^2, no arm swing) where every fifth step comes with a hard bump
// of the arm: the bump must not lift the threshold over the steps after it, or the gate, which
// needs eight steps in a row, keeps starting over.
TEST_F(Validated, BumpOfTheArmDoesNotHideTheStepsAfterIt)
{
    const double cadence = 1.6;
    std::vector<Signal> parts{walk(cadence, {0, 0, 1}, 5.0, 95.0, 0.6, 0.0)};
    for (double step = 5.0 + 0.5 / cadence; step < 95.0; step += 5.0 / cadence) {
        parts.push_back(bump(step - 0.125, 0.25, 19.0));
    }
    run(sum(parts), 100.0);
    EXPECT_NEAR(dev.step_number, 144.0, 0.10 * 144.0);
}

// Eight steps at a steady beat, enough to pass the gate, then busy arm movement with the watch
// face up, bumps as strong at no steady beat (as in WalkEndsWhenItsBeatIsLost). The new walk
// loses its beat while on trial, and the steps it held, the gate's eight among them, are
// dropped: nothing is counted.
TEST_F(Validated, MovementThatLosesItsBeatOnTrialCountsNothing)
{
    run(walk_then_busy_arm(6.0, 30.0), 35.0);
    EXPECT_EQ(dev.step_number, 0u);
}

// A slow walk, 0.8 steps/s, where after the first twelve steps every fourth is too weak to show:
// each such gap of two
// periods (2.5 s) outlasts the gate's longest interval, but not the walk's, and counts as two
// steps. Ending the walk at each of them would leave three steps between restarts, never
// enough for the gate.
TEST_F(Validated, SlowWalkKeepsGoingOverAMissedStep)
{
    const double period = 1.25;
    std::vector<Signal> parts{at_rest({0, 0, 1})};
    int steps = 0;
    for (double at = 5.0; at < 95.0; at += period, steps++) {
        if (steps < 12 || steps % 4 != 3) {
            parts.push_back(bump(at, 0.3, 4.0));
        }
    }
    run(sum(parts), 100.0);
    EXPECT_NEAR(dev.step_number, steps, 0.1 * steps);
}

// A slow walk whose every step makes two maxima, the step's own and a second, smaller one 0.4 s
// after it, as the structure within a step shows once the walk is slow: the intervals alternate
// 0.4 s and the rest of the period, so the walking band's maxima never keep a beat. In the slow
// lane's lower band the two merge into one maximum per step, at a beat slow enough for that lane:
// every cadence from 0.6 to 0.85 steps/s is counted within 10 %.
TEST_F(Validated, SlowWalkWithTwoMaximaPerStepIsCounted)
{
    for (const double cadence : {0.6, 0.7, 0.85}) {
        SCOPED_TRACE(cadence);
        SetUp();
        clock = 0;
        std::vector<Signal> parts{at_rest({0, 0, 1})};
        int steps = 0;
        for (double at = 5.0; at < 95.0; at += 1.0 / cadence, steps++) {
            parts.push_back(bump(at, 0.3, 4.0));
            parts.push_back(bump(at + 0.4, 0.3, 2.5));
        }
        run(sum(parts), 100.0);
        EXPECT_NEAR(dev.step_number, steps, 0.1 * steps);
    }
}

// Steps of 4 m/s^2, face up, at `cadence` from 5 s: `steps` steps, of which those where
// `shown(i)` is false are too weak to show; each bout of `bout` steps is followed by 6 s of rest.
// Within a bout, intervals alternate `1 - swing` and `1 + swing` periods.
Signal paced_steps(double cadence, int steps, int bout, const std::function<bool(int)> &shown,
                   double swing = 0.0)
{
    std::vector<Signal> parts{at_rest({0, 0, 1})};
    double at = 5.0;
    for (int i = 0; i < steps; i++) {
        if (shown(i)) {
            parts.push_back(bump(at, 0.3, 4.0));
        }
        at += (i % bout == bout - 1) ? 6.0 : (1.0 + (i % 2 ? swing : -swing)) / cadence;
    }
    return sum(parts);
}

// Short slow walks, bouts of seven steps at 0.8 steps/s with pauses between them (across a
// room and back): six steps keep the beat over more than 5 s and open the gate, and every bout
// counts. Bouts of seven at 1.6 steps/s take less than 4 s, too short a time for a beat, and
// bouts at 0.8 steps/s whose intervals alternate 0.75 and 1.25 periods keep too loose a beat for
// six to show it: neither counts.
TEST_F(Validated, SixSteadyStepsOverFiveSecondsOpenTheGate)
{
    const auto every = [](int) { return true; };
    run(paced_steps(0.8, 35, 7, every), 80.0);
    EXPECT_EQ(dev.step_number, 35u);
    clock = 0; // the same signal's time from its start again
    run(paced_steps(1.6, 35, 7, every), 60.0);
    EXPECT_EQ(dev.step_number, 35u) << "bouts of seven at 1.6 steps/s open no gate";
    clock = 0;
    run(paced_steps(0.8, 35, 7, every, 0.25), 80.0);
    EXPECT_EQ(dev.step_number, 35u) << "a loose beat of seven opens no gate";
}

// Eight maxima 0.4 s apart pass the gate; the new walk makes five steps at the beat, then intervals
// of 0.65 s (1.6 periods: off the beat, two steps each). Its fourth such interval loses the beat
// 4.6 s after the gate, within the trial of 7 s, eight intervals after it: nothing counts, where a
// trial of eight intervals had credited the held steps. With eight steps at the beat first the
// beat is lost 5.8 s after the gate, eleven intervals on: a trial of 5 s had credited the held
// steps there, the trial of 7 s drops them. The same start followed by steps at the
// beat keeps its three off-beat intervals among the last eight and is a walk: every step counts.
// The same start that stops at a pause after its third off-beat interval, one short of losing the
// beat, has shown no beat either and counts nothing (before, a pause on trial kept the held steps
// whatever the beat); after two it keeps them.
// At a slow beat the trial lasts seven intervals instead: six maxima 1 s apart (a slow gate),
// three steps at the beat, then intervals of 1.65 s (off the beat, two steps each); the fourth
// loses the beat at the seventh interval, 9.6 s after the gate, and nothing counts either.
TEST_F(Validated, NewWalkIsOnTrialForSevenSecondsAndSevenIntervals)
{
    const auto bout = [](double from, int steady, int off, int after) {
        std::vector<Signal> parts{at_rest({0, 0, 1})};
        double at = from;
        for (int i = 0; i < 8 + steady; i++, at += 0.4) {
            parts.push_back(bump(at, 0.15, 6.0));
        }
        for (int i = 0; i < off; i++) {
            at += 0.25;
            parts.push_back(bump(at, 0.15, 6.0));
            at += 0.4;
        }
        for (int i = 0; i < after; i++, at += 0.4) {
            parts.push_back(bump(at, 0.15, 6.0));
        }
        return sum(parts);
    };
    run(bout(2.0, 5, 4, 0), 20.0);
    EXPECT_EQ(dev.step_number, 0u) << "the beat lost 4.6 s after the gate";
    run(bout(22.0, 8, 4, 0), 20.0);
    EXPECT_EQ(dev.step_number, 0u) << "the beat lost 5.8 s after the gate";
    run(bout(42.0, 5, 3, 10), 20.0);
    EXPECT_EQ(dev.step_number, 8u + 5u + 2u * 3u + 10u);
    const uint32_t walked = dev.step_number;
    run(bout(62.0, 5, 3, 0), 20.0);
    EXPECT_EQ(dev.step_number, walked) << "a pause with three intervals off the beat";
    run(bout(82.0, 5, 2, 0), 20.0);
    // Each off-beat interval, 1.6 periods at the sampling's rounding, counts one step or two.
    EXPECT_GE(dev.step_number, walked + 8u + 5u + 2u) << "a pause with two off the beat";
    EXPECT_LE(dev.step_number, walked + 8u + 5u + 2u * 2u);

    std::vector<Signal> slow{at_rest({0, 0, 1})};
    double at = 45.0;
    for (int i = 0; i < 6 + 3; i++, at += 1.0) {
        slow.push_back(bump(at, 0.3, 6.0));
    }
    for (int i = 0; i < 4; i++) {
        at += 0.65;
        slow.push_back(bump(at, 0.3, 6.0));
        at += 1.0;
    }
    clock = 0;
    const uint32_t before = dev.step_number;
    run(sum(slow), 70.0);
    EXPECT_EQ(dev.step_number, before) << "the beat lost at the seventh interval";
}

// A walk at 2.5 steps/s stumbles on trial: ten steps, then four intervals of 0.65 s (off the
// beat) lose its beat, and it goes on at once with 30 steps at its beat. The walk that follows
// claims the stumbling walk's held steps: at least its 10 and the 30 count (the off-beat
// intervals count two steps each as before). The same stumble followed by a pause of 3 s, or by
// steps at another beat (0.7 s, 75 % slower), is no walk going on: only the new walk's steps
// count. (Without the claim every case counted only the new walk's steps.)
TEST_F(Validated, WalkThatLosesItsBeatOnTrialAndGoesOnAtOnceKeepsItsSteps)
{
    struct Case {
        const char *name;
        double pause, period;
        uint32_t fewest, most;
    };
    const Case cases[] = {{"goes on at once", 0.0, 0.4, 10 + 30, 10 + 2 * 4 + 30},
                          {"after a pause", 3.0, 0.4, 29, 30},
                          {"at another beat", 0.0, 0.7, 29, 31}};
    double from = 2.0;
    for (const Case &c : cases) {
        std::vector<Signal> parts{at_rest({0, 0, 1})};
        double at = from;
        for (int i = 0; i < 10; i++, at += 0.4) {
            parts.push_back(bump(at, 0.15, 6.0));
        }
        for (int i = 0; i < 4; i++) {
            at += 0.25;
            parts.push_back(bump(at, 0.15, 6.0));
            at += 0.4;
        }
        at += c.pause - 0.4 + c.period;
        for (int i = 0; i < 30; i++, at += c.period) {
            parts.push_back(bump(at, 0.15, 6.0));
        }
        const uint32_t before = dev.step_number;
        run(sum(parts), at + 5.0 - static_cast<double>(clock) / DATA_RATE);
        const uint32_t counted = dev.step_number - before;
        EXPECT_GE(counted, c.fewest) << c.name;
        EXPECT_LE(counted, c.most) << c.name;
        from = at + 5.0;
    }
}

// Six maxima 0.5 s apart, a gap of two periods, four more at the beat and a pause: the gap starts
// the gate's run over, so no run reaches eight and nothing counts. (Had the run gone on over the
// gap as over a missed step, it would have reached eight and, one step later, a walk that keeps
// its steps at the pause.)
TEST_F(Validated, GapOfTwoPeriodsStartsTheGateOver)
{
    std::vector<Signal> parts{at_rest({0, 0, 1})};
    for (int i = 0; i < 11; i++) {
        if (i != 6) {
            parts.push_back(bump(2.0 + 0.5 * i, 0.2, 6.0));
        }
    }
    run(sum(parts), 15.0);
    EXPECT_EQ(dev.step_number, 0u);
}

// Eight maxima at a steady beat and then a pause pass the gate but are no walk (desk work makes
// them); one step more after the gate, and the walk that stopped during its trial keeps all nine.
// Nine and then one more maximum 2.8 periods later (too late for a step, too early for a pause)
// have not kept the beat: nothing counts.
TEST_F(Validated, GateFollowedByAPauseIsNoWalk)
{
    const auto beats = [](double from, int count, double last_gap) {
        std::vector<Signal> parts{at_rest({0, 0, 1})};
        for (int i = 0; i < count; i++) {
            parts.push_back(bump(from + 0.5 * i, 0.2, 6.0));
        }
        if (last_gap > 0.0) {
            parts.push_back(bump(from + 0.5 * (count - 1) + last_gap, 0.2, 6.0));
        }
        return sum(parts);
    };
    run(beats(2.0, 8, 0.0), 15.0);
    EXPECT_EQ(dev.step_number, 0u);
    run(beats(17.0, 9, 0.0), 15.0);
    EXPECT_EQ(dev.step_number, 9u);
    run(beats(32.0, 9, 1.4), 15.0);
    EXPECT_EQ(dev.step_number, 9u);
}

// Fewer steps than the gate holds are never counted; one more than it are all counted.
TEST_F(Validated, GateCreditsTheStepsItHeld)
{
    run(walk(2.0, {0, 0, 1}, 5.0, 5.0 + 6.0 / 2.0), 20.0);
    EXPECT_EQ(dev.step_number, 0u);
    run(walk(2.0, {0, 0, 1}, 25.0, 25.0 + 12.0 / 2.0), 30.0);
    EXPECT_NEAR(dev.step_number, 12.0, 1.0);
}

// The start-up marks the record fresh and the detector starts over: the walk it was following
// must establish its rhythm again.
TEST_F(Validated, StartUpEndsTheWalk)
{
    const Signal walking = walk(2.0, {0, 0, 1}, 1.0, 100.0);
    run(walking, 14.0);
    ASSERT_GT(dev.step_number, 10u) << "walking, each step counts as it comes";
    ASSERT_EQ(ADXL345_Init(&dev, &bus), 0);
    run(walking, 6.0); // twelve more steps of the same walk: held by the gate and the trial again
    EXPECT_EQ(dev.step_number, 0u);
    run(walking, 6.0);
    EXPECT_GT(dev.step_number, 16u);
}

// Each step's increment of both counters runs with interrupts masked, and the mask is put back
// as it was.
TEST_F(Validated, StepIncrementsRunMaskedAndRestorePrimask)
{
    accel_bus.watched = &dev;
    fake::core.primask = 0;
    run(walk(2.0, {0, 0, 1}, 2.0, 30.0), 35.0);
    const uint32_t steps = dev.step_number;
    ASSERT_GT(steps, 50u);
    ASSERT_EQ(accel_bus.steps_at_mask.size(), steps);
    ASSERT_EQ(accel_bus.steps_at_restore.size(), steps);
    for (uint32_t i = 0; i < steps; i++) {
        EXPECT_EQ(accel_bus.steps_at_mask[i], i);
        EXPECT_EQ(accel_bus.steps_at_restore[i], i + 1);
    }
    EXPECT_EQ(fake::core.primask, 0u);
}

// The pass's schedule is the default detector's: 30 positions consumed per pass, and the
// consumed positions hold the filtered values, near zero at rest whatever the orientation.
TEST_F(Validated, PassConsumesThirtyPositionsAndFiltersThemInPlace)
{
    run(at_rest({0.3, 0.9, -0.3}), 64.0 / DATA_RATE);
    ASSERT_EQ(dev.length, 64 - 30);
    EXPECT_EQ(dev.read_index, 30);
    for (int p = 0; p < 30; p++) {
        EXPECT_LT(std::fabs(dev.mags[p]), 0.3f) << p;
    }
    EXPECT_NEAR(dev.mags[40], kG, 0.3) << "a position not yet consumed keeps its magnitude";
}

} // namespace
