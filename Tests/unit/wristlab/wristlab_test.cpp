// wristlab steps, run as a program on CSV files that the tests write.
#include "wristlab_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::Outcome;

class WristlabSteps : public WristlabRun {};

// A walk: a vertical bounce of 6 m/s^2 at `cadence` over gravity, `seconds` long, at `rate` Hz,
// with each value passed through `scale` (for the units) and the columns in `order`.
std::string walk_csv(double seconds, double rate, double cadence, double scale = 1.0,
                     bool shuffled = false)
{
    std::ostringstream csv;
    csv.precision(10);
    csv << (shuffled ? "z,note,x,t,y\n" : "t,x,y,z\n");
    const long n = std::lround(seconds * rate);
    for (long i = 0; i < n; i++) {
        const double t = double(i) / rate;
        const double z = (9.81 - 6.0 * std::cos(2.0 * M_PI * cadence * t)) * scale;
        const double x = 0.5 * scale, y = -0.25 * scale;
        if (shuffled) {
            csv << z << ",step," << x << "," << t << "," << y << "\n";
        } else {
            csv << t << "," << x << "," << y << "," << z << "\n";
        }
    }
    return csv.str();
}

double field(const std::string &json, const std::string &key)
{
    const size_t at = json.find("\"" + key + "\": ");
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    return std::stod(json.substr(at + key.size() + 4));
}

// Passes the device's schedule allows: bursts of 32, then passes while 38 or more wait.
int expected_passes(int samples)
{
    int waiting = 0, passes = 0;
    for (int pushed = 0; pushed < samples; pushed += 32) {
        waiting += std::min(32, samples - pushed);
        while (waiting >= 38) {
            waiting -= 30;
            passes++;
        }
    }
    return passes;
}

TEST_F(WristlabSteps, CountsAWalkOnTheDeviceSchedule)
{
    const Outcome run = wristlab({"steps", write_file("walk.csv", walk_csv(60.0, 50.0, 1.5))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(field(run.out, "samples"), 3000);
    EXPECT_EQ(field(run.out, "passes"), expected_passes(3000));
    // 90 bounces. The detector misses some of this walk's bounces (79 of them count); far fewer
    // would mean the samples did not reach it intact, more than 90 that it counted twice.
    const double steps = field(run.out, "steps");
    EXPECT_GE(steps, 68);
    EXPECT_LE(steps, 90);
    EXPECT_NEAR(field(run.out, "distance_m"), steps * 0.762, 1e-3);
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.back(), '\n');
}

TEST_F(WristlabSteps, StillRecordingCountsNothing)
{
    const Outcome run = wristlab({"steps", write_file("still.csv", walk_csv(20.0, 50.0, 0.0))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(field(run.out, "samples"), 1000);
    EXPECT_EQ(field(run.out, "steps"), 0);
    EXPECT_EQ(field(run.out, "distance_m"), 0);
}

TEST_F(WristlabSteps, UnitsColumnOrderAndRateGiveTheSameCounts)
{
    const Outcome reference = wristlab({"steps", write_file("ref.csv", walk_csv(30.0, 50.0, 1.8))});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_GT(field(reference.out, "steps"), 0);
    const struct {
        const char *name;
        std::string csv;
        std::vector<std::string> options;
    } cases[] = {
        {"g", walk_csv(30.0, 50.0, 1.8, 1.0 / 9.81), {"--units", "g"}},
        {"counts", walk_csv(30.0, 50.0, 1.8, 256.0 / 9.81), {"--units=counts"}},
        {"ms2", walk_csv(30.0, 50.0, 1.8), {"--units", "ms2"}},
        {"shuffled", walk_csv(30.0, 50.0, 1.8, 1.0, true), {}},
        {"at_100Hz", walk_csv(30.0, 100.0, 1.8), {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"steps", write_file(std::string(c.name) + ".csv", c.csv)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = wristlab(args);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        if (c.name != std::string("at_100Hz")) {
            EXPECT_EQ(run.out, reference.out) << c.name;
        }
        EXPECT_EQ(field(run.out, "samples"), 1500) << c.name;
        EXPECT_NEAR(field(run.out, "steps"), field(reference.out, "steps"), 1) << c.name;
    }
}

TEST_F(WristlabSteps, ResamplesOtherRatesOntoTheFiftyHertzGrid)
{
    // 25 Hz: every second grid instant lies halfway between two samples.
    const Outcome run = wristlab({"steps", write_file("slow.csv", walk_csv(10.0, 25.0, 1.0))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(field(run.out, "samples"), 499); // 0 .. 9.96 s
}

TEST_F(WristlabSteps, BadFilesExitOneNamingTheLine)
{
    const struct {
        const char *name;
        const char *text;
        const char *message;
    } cases[] = {
        {"missing_column", "t,x,z\n0,1,2\n", "line 1"},
        {"not_a_number", "t,x,y,z\n0,1,2,3\n0.02,1,2,three\n", "line 3"},
        {"time_backwards", "t,x,y,z\n0,1,2,3\n0.02,1,2,3\n0.01,1,2,3\n", "line 4"},
        {"empty", "", "line 1"},
        {"header_only", "t,x,y,z\n", "no samples"},
    };
    for (const auto &c : cases) {
        const Outcome run = wristlab({"steps", write_file(std::string(c.name) + ".csv", c.text)});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    EXPECT_EQ(wristlab({"steps", temp_path("does_not_exist.csv")}).status, 1);
}

TEST_F(WristlabSteps, UsageErrorsExitTwo)
{
    const std::string file = write_file("usage.csv", walk_csv(1.0, 50.0, 1.0));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"walk", file},
        {"steps"},
        {"steps", file, "--units", "furlongs"},
        {"steps", file, "--units"},
        {"steps", file, file},
        {"steps", file, "--pace", "3"},
        {"steps", file, "--speed"},
        {"steps", file, "--speed", "fast"},
        {"steps", file, "--scale", "0"},
        {"steps", file, "--detector"},
        {"steps", file, "--detector", "oracle"},
    };
    for (const std::vector<std::string> &args : cases) {
        const Outcome run = wristlab(args);
        const std::string shown = ::testing::PrintToString(args);
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_NE(run.err.find("usage"), std::string::npos) << shown;
    }
}

// --detector chooses the step detector: the watch's own by default, or the validated one.
TEST_F(WristlabSteps, DetectorOptionChoosesTheDetector)
{
    const std::string file = write_file("detectors.csv", walk_csv(60.0, 50.0, 2.8));
    const Outcome plain = wristlab({"steps", file});
    const Outcome chosen_default = wristlab({"steps", file, "--detector", "default"});
    const Outcome validated = wristlab({"steps", "--detector=validated", file});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(chosen_default.out, plain.out);
    ASSERT_EQ(validated.status, 0) << validated.err;
    // 168 steps at 2.8 per second: beyond the default detector's reach, within the other's.
    EXPECT_LT(field(chosen_default.out, "steps"), 100);
    EXPECT_NEAR(field(validated.out, "steps"), 168, 3);
    EXPECT_EQ(field(validated.out, "samples"), field(plain.out, "samples"));
}

// --speed replays the recording faster or slower on the same grid, --scale weakens or strengthens
// its movement about gravity: the same steps, at another cadence or height.
TEST_F(WristlabSteps, SpeedAndScaleReplayTheSameWalkChanged)
{
    const std::string file = write_file("perturbed.csv", walk_csv(40.0, 50.0, 1.8));
    const Outcome plain = wristlab({"steps", file, "--detector", "validated"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(
        wristlab({"steps", file, "--detector", "validated", "--speed", "1", "--scale", "1"}).out,
        plain.out);

    // Half speed: twice the samples, the same 72 steps at 0.9 steps/s.
    const Outcome slower = wristlab({"steps", file, "--detector", "validated", "--speed", "0.5"});
    ASSERT_EQ(slower.status, 0) << slower.err;
    EXPECT_EQ(field(slower.out, "samples"), 3999);
    EXPECT_NEAR(field(slower.out, "steps"), 72, 2);
    const Outcome faster = wristlab({"steps", file, "--detector", "validated", "--speed", "1.25"});
    EXPECT_EQ(field(faster.out, "samples"), 1600);
    EXPECT_NEAR(field(faster.out, "steps"), 72, 2);

    // The bounce of 6 m/s^2 scaled to 0.06 m/s^2 lies under the detector's noise floor; gravity
    // stays, so the driver's magnitudes stay near 1 g.
    EXPECT_NEAR(
        field(wristlab({"steps", file, "--detector", "validated", "--scale", "1.3"}).out, "steps"),
        72, 2);
    EXPECT_EQ(
        field(wristlab({"steps", file, "--detector", "validated", "--scale", "0.01"}).out, "steps"),
        0);
}

} // namespace
