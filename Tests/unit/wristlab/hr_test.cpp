// wristlab hr, run as a program on small CSV files that the tests write.
#include "wristlab_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::Outcome;

// Writes synthetic pulse recordings to CSV, runs the program on them and searches its JSON output
// as text. The pulse is defined in time, not in samples, so one beat can be written at different
// sample rates and the results compared. Failures are told apart by exit status: 1 for a file that
// cannot be used, 2 for wrong arguments.
class WristlabHr : public WristlabRun {};

// Pulses every `spacing` samples of 50 Hz: a sharp dip of the light (a beat) on a DC level, for
// `seconds`, written at `rate` Hz.
std::string pulse_csv(double seconds, double rate, int spacing)
{
    std::ostringstream csv;
    csv.precision(10);
    csv << "t,ir\n";
    // Rounded, because a product such as 4.7 x 50 need not come out as exactly 235 and truncation
    // could lose a sample.
    const long n = std::lround(seconds * rate);
    for (long i = 0; i < n; i++) {
        const double t = double(i) / rate;
        // Position within the beat, 0 to 1. With spacing 40 a beat lasts 0.8 s at any rate; the
        // dip is deepest at 0.3 of it, where the value falls from 40000 to 38000.
        const double phase = std::fmod(t * 50.0 / spacing, 1.0);
        const double dip = std::exp(-0.5 * std::pow((phase - 0.3) / 0.08, 2.0));
        csv << t << "," << std::lround(40000.0 - 2000.0 * dip) << "\n";
    }
    return csv.str();
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Takes the first match at or after `from`, which is how a caller picks one window among several.
// The 4 skips the two quotes, the colon and the space; stod then stops at the first character that
// is not part of the number.
double field(const std::string &json, const std::string &key, size_t from = 0)
{
    const size_t at = json.find("\"" + key + "\": ", from);
    EXPECT_NE(at, std::string::npos) << key << " in " << json;
    return std::stod(json.substr(at + key.size() + 4));
}

TEST_F(WristlabHr, OneWindowPerFullBufferConvergingOnThePulse)
{
    // A beat every 40 samples is 75 per minute; 1000 samples fill four buffers.
    const Outcome run = wristlab({"hr", write_file("pulse.csv", pulse_csv(20.0, 50.0, 40))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(field(run.out, "samples"), 1000);
    EXPECT_EQ(count(run.out, "\"heart_rate\""), 4u);
    // Each estimate is 75: the shown rate moves halfway each time from 0.
    const double shown[] = {37.5, 56.25, 65.625, 70.3125};
    size_t at = 0;
    for (double expected : shown) {
        // Starting one past the last match steps to the next window. The two counts below are
        // searched from here, so they have to follow heart_rate in the output.
        at = run.out.find("\"heart_rate\"", at + 1);
        EXPECT_DOUBLE_EQ(field(run.out, "heart_rate", at), expected);
        EXPECT_GE(field(run.out, "peaks_found", at), 2);
        EXPECT_GE(field(run.out, "mins_found", at), 1);
    }
    EXPECT_EQ(field(run.out, "hourly_counter"), 4);
    // The value is a running sum, not a mean: 93 + 65.625 gives 158.625, kept as 158, and adding
    // 70.3125 leaves 228.
    EXPECT_EQ(field(run.out, "hourly_avg"), 228); // 37, 93.25, 158.625, 228.3125, each truncated
    EXPECT_EQ(run.out.back(), '\n');
}

TEST_F(WristlabHr, OtherRatesAreResampledAndShortFilesGiveNoWindow)
{
    const Outcome same = wristlab({"hr", write_file("p50.csv", pulse_csv(10.0, 50.0, 40))});
    const Outcome resampled = wristlab({"hr", write_file("p200.csv", pulse_csv(10.0, 200.0, 40))});
    ASSERT_EQ(resampled.status, 0) << resampled.err;
    EXPECT_EQ(field(resampled.out, "samples"), 500); // 0 .. 9.995 s on the 20 ms grid
    EXPECT_EQ(field(resampled.out, "hourly_counter"), field(same.out, "hourly_counter"));

    // 235 samples do not fill a buffer of 250, so no window is given, yet the run still succeeds.
    const Outcome shortfile = wristlab({"hr", write_file("short.csv", pulse_csv(4.7, 50.0, 40))});
    ASSERT_EQ(shortfile.status, 0) << shortfile.err;
    EXPECT_EQ(field(shortfile.out, "samples"), 235);
    EXPECT_NE(shortfile.out.find("\"windows\": []"), std::string::npos) << shortfile.out;
    EXPECT_EQ(field(shortfile.out, "hourly_counter"), 0);
}

TEST_F(WristlabHr, BadFilesAndUsageFailNamingTheLine)
{
    struct Case {
        const char *name, *text, *message;
    };
    const Case cases[] = {
        {"no ir column", "t,x\n0,1\n", "line 1: header has no column 'ir'"},
        {"text value", "t,ir\n0,1\n0.02,abc\n", "line 3: column 'ir' is not a number"},
        {"beyond 16 bits", "t,ir\n0,1\n0.02,-3\n", "line 3: ir -3 is outside 0..65535"},
        {"time back", "t,ir\n0,1\n0.02,1\n0.01,1\n", "line 4: time 0.01 does not increase"},
        {"header only", "t,ir\n", "line 2: no samples"},
    };
    for (const Case &c : cases) {
        const Outcome run = wristlab({"hr", write_file("bad.csv", c.text)});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        // Nothing may reach the standard output on failure, even when good rows came before the
        // bad one.
        EXPECT_TRUE(run.out.empty()) << c.name;
    }
    EXPECT_EQ(wristlab({"hr", temp_path("missing.csv")}).status, 1);
    // The test writes no a.csv, so status 2 instead of 1 also shows that the arguments are judged
    // before the file is opened. --units is accepted by the steps command but not by this one.
    const std::vector<std::vector<std::string>> usage = {{"hr"},
                                                         {"hr", "a.csv", "b.csv"},
                                                         {"hr", "--units", "g", "a.csv"},
                                                         {"hr", "a.csv", "--estimator"},
                                                         {"hr", "a.csv", "--estimator", "median"}};
    for (const std::vector<std::string> &args : usage) {
        const Outcome run = wristlab(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage"), std::string::npos) << ::testing::PrintToString(args);
    }
}

} // namespace
