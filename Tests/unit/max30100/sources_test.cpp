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
