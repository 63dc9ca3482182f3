// The pulse-wave sources and the pulse CSV reader.
#include "fake_device_env.h"
#include "ppg_source.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Systolic dips of the light level: entries below half the pulse depth, on a 1 ms grid.
int beats_between(sim::PpgSource &s, uint64_t from, uint64_t to)
{
    int dips = 0;
    bool below = s.at(from).ir < 39800.0;
    for (uint64_t t = from + kMs; t < to; t += kMs) {
        const bool now = s.at(t).ir < 39800.0;
        dips += (now && !below) ? 1 : 0;
        below = now;
    }
    return dips;
}

TEST(SyntheticPulse, BeatsFollowTheProfileAndTheSeedDecidesTheNoise)
{
    sim::PulseConfig config;
    config.noise = 0.0;
    config.respiration_amplitude = 0.0;
    config.profile = {{0, 60.0}, {60'000 * kMs, 120.0}};
    sim::SyntheticPulse pulse{config};
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(30'000 * kMs), 90.0);
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(90'000 * kMs), 120.0);
    EXPECT_NEAR(pulse.beats(60'000 * kMs), 90.0, 1e-9);
    EXPECT_EQ(beats_between(pulse, 70'000 * kMs, 80'000 * kMs), 20); // 120 per minute
    // Between beats (phase 0.8) the light is back at the DC level; at systole it is the depth
    // below.
    EXPECT_NEAR(pulse.at(800 * kMs).ir, config.dc_level, 1.0);
    EXPECT_NEAR(pulse.at(150 * kMs).ir, config.dc_level - config.pulse_amplitude, 2.0);

    sim::PulseConfig noisy;
    sim::SyntheticPulse a{noisy}, b{noisy};
    noisy.seed = 2;
    sim::SyntheticPulse c{noisy};
    EXPECT_EQ(a.at(123 * kMs).ir, b.at(123 * kMs).ir);
    EXPECT_NE(a.at(124 * kMs + 20 * kMs).ir, c.at(124 * kMs + 20 * kMs).ir);
    EXPECT_EQ(a.at(5 * kMs).ir, b.at(5 * kMs).ir); // back in time replays the same noise
}

// The window's pulse keys: the rate ramps from where it is to the new one, the profile's later
// points no longer apply, and the beats go on without a jump in their phase.
TEST(SyntheticPulse, ALiveRateRampsFromTheCurrentRateAndKeepsThePhase)
{
    sim::PulseConfig config;
    config.profile = {{0, 60.0}, {60'000 * kMs, 120.0}, {120'000 * kMs, 150.0}};
    sim::SyntheticPulse pulse{config};
    const double beats_then = pulse.beats(30'000 * kMs);
    pulse.set_live_rate(30'000 * kMs, 80.0, 20'000 * kMs); // from 90 bpm down to 80
    EXPECT_NEAR(pulse.beats(30'000 * kMs), beats_then, 1e-9);
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(10'000 * kMs), 70.0); // the past stays as it was
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(40'000 * kMs), 85.0);
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(200'000 * kMs), 80.0);
    EXPECT_DOUBLE_EQ(pulse.target_rate_bpm(), 80.0);
    // 20 s averaging 85 bpm, then 80 bpm for 60 s.
    EXPECT_NEAR(pulse.beats(110'000 * kMs), beats_then + 85.0 / 3 + 80.0, 1e-9);
    // A second change on top of the first: the same rules from its own instant.
    pulse.set_live_rate(110'000 * kMs, 140.0, 0);
    EXPECT_DOUBLE_EQ(pulse.true_rate_bpm(110'000 * kMs + 1), 140.0);
    EXPECT_THROW(pulse.set_live_rate(120'000 * kMs, -1.0, 0), std::invalid_argument);
}

TEST(PpgCsv, ReplayInterpolatesAndBadFilesNameTheLine)
{
    std::istringstream good("note,ir,t\nx,100,0\nx,200,0.02\n");
    sim::CsvPpgSource replay{sim::read_ppg_csv(good), 71.5};
    EXPECT_DOUBLE_EQ(replay.at(10 * kMs).ir, 150.0);
    EXPECT_DOUBLE_EQ(replay.at(900 * kMs).ir, 200.0);
    EXPECT_DOUBLE_EQ(replay.true_rate_bpm(0), 71.5);

    struct Case {
        const char *text, *message;
    };
    const Case cases[] = {
        {"", "line 1: empty file"},
        {"t,red\n0,1\n", "line 1: header has no column 'ir'"},
        {"t,ir\n0,1\n0.02,x\n", "line 3: column 'ir' is not a number"},
        {"t,ir\n0,1\n0.02,70000\n", "line 3: ir 70000 is outside 0..65535"},
        {"t,ir\n0,1\n0,2\n", "line 3: time 0 does not increase"},
        {"t,ir\n0,1,2\n", "line 2: expected 2 fields, found 3"},
        {"t,ir\n", "line 2: no samples"},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.text);
        try {
            (void)sim::read_ppg_csv(in);
            ADD_FAILURE() << c.message;
        } catch (const sim::PpgCsvError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
