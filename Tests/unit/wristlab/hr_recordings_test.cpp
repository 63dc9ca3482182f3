// The validated heart-rate estimator on every recording of Tests/data/ppg, through wristlab: the
// mean of the rates it gives within 3 bpm of the chest strap's on each recording, and within 2 bpm
// on average; the same recording flattened to its mean level (no pulse) gives no estimate.
#include "scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

nlohmann::json run_validated(const std::string &csv)
{
    const testsupport::Outcome run =
        testsupport::run_program(WRISTLAB, {"hr", csv, "--estimator", "validated"});
    EXPECT_EQ(run.status, 0) << csv << ": " << run.err;
    return nlohmann::json::parse(run.out);
}

TEST(ValidatedHrOnRecordings, RecordingMeansWithinTwoBeatsOnAverage)
{
    const std::string dir = PPG_DATA;
    const nlohmann::json truth = nlohmann::json::parse(std::ifstream(dir + "/truth.json"));
    ASSERT_GE(truth.size(), 10u);
    double total_error = 0.0;
    for (const auto &[name, entry] : truth.items()) {
        const nlohmann::json result = run_validated(dir + "/" + name + ".csv");
        EXPECT_EQ(result.at("estimator"), "validated");
        double sum = 0.0;
        int estimates = 0;
        for (const auto &window : result.at("windows")) {
            const double rate = window.at("heart_rate").get<double>();
            if (rate > 0.0) {
                sum += rate;
                estimates++;
            }
        }
        ASSERT_GT(estimates, 0) << name;
        const double error =
            std::fabs(sum / estimates - entry.at("heart_rate_mean_ref").get<double>());
        EXPECT_LE(error, 3.0) << name;
        total_error += error;
    }
    EXPECT_LE(total_error / double(truth.size()), 2.0);
}

TEST(ValidatedHrOnRecordings, NoPulseGivesNoEstimate)
{
    // A minute of a sensor that sees only a steady level with a count of noise.
    std::ostringstream text;
    text << "t,ir\n";
    for (int i = 0; i < 3000; i++) {
        text << i / 50.0 << "," << 41000 + (i * 7919 % 3) - 1 << "\n";
    }
    const testsupport::ScratchDir dir;
    const nlohmann::json result = run_validated(dir.write("no_pulse.csv", text.str()));
    EXPECT_EQ(result.at("hourly_counter"), 0);
    for (const auto &window : result.at("windows")) {
        EXPECT_EQ(window.at("heart_rate").get<double>(), 0.0);
    }
}

} // namespace
