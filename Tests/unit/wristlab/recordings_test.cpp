// The validated step detector on every recording of Tests/data/steps, through wristlab: each
// walk within 10 % of its true count, all wrist walks together within 5 %, and few false steps on
// the recordings without walking: at most one a minute at desk and computer work, five a minute in
// the rest of daily life (washing up, dressing, tying shoe laces).
#include "scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

namespace {

constexpr double kSampleRate = 50.0;
// The detector's walking band starts at 0.7 steps per second; a recording whose true cadence lies
// below it can only be required not to overcount.
constexpr double kSlowestCadence = 0.7;

// A walk by its name, as Bench/step_report.sh tells them: the other recordings are movement that
// is not walking, where every step beyond their few true ones is a false step.
bool is_walk(const std::string &name)
{
    return name.find("walking") != std::string::npos || name.rfind("oxford_", 0) == 0;
}

double false_steps_per_minute_allowed(const std::string &name)
{
    const bool desk = name.find("pc-working") != std::string::npos ||
                      name.find("desk-working") != std::string::npos;
    return desk ? 1.0 : 5.0;
}

std::string run_validated(const std::string &csv, int &status, const std::string &speed = "1")
{
    const testsupport::Outcome run = testsupport::run_program(
        WRISTLAB, {"steps", "--detector", "validated", csv, "--speed", speed});
    status = run.status;
    return run.out;
}

TEST(ValidatedOnRecordings, WalksWithinTenPercentAndDeskWorkBelowOneStepAMinute)
{
    const std::string dir = STEPS_DATA;
    const nlohmann::json truth = nlohmann::json::parse(std::ifstream(dir + "/truth.json"));
    ASSERT_GE(truth.size(), 15u);
    double wrist_true = 0.0, wrist_counted = 0.0;
    int walks = 0, still = 0;
    for (const auto &[name, entry] : truth.items()) {
        int status = -1;
        const nlohmann::json result =
            nlohmann::json::parse(run_validated(dir + "/" + name + ".csv", status));
        ASSERT_EQ(status, 0) << name;
        const double counted = result.at("steps").get<double>();
        const double steps_true = entry.at("steps_true").get<double>();
        const double seconds = result.at("samples").get<double>() / kSampleRate;
        if (!is_walk(name)) {
            still++;
            const double false_steps = counted > steps_true ? counted - steps_true : 0.0;
            EXPECT_LE(false_steps, false_steps_per_minute_allowed(name) * seconds / 60.0)
                << name << ": false steps";
            continue;
        }
        walks++;
        if (steps_true / seconds >= kSlowestCadence) {
            EXPECT_NEAR(counted, steps_true, 0.10 * steps_true) << name;
        } else {
            EXPECT_LE(counted, 1.10 * steps_true) << name << " (below the walking band)";
        }
        if (entry.at("position").get<std::string>().rfind("wrist", 0) == 0) {
            wrist_true += steps_true;
            wrist_counted += counted;
        }
    }
    EXPECT_GE(walks, 12);
    EXPECT_GE(still, 8);
    ASSERT_GT(wrist_true, 0.0);
    EXPECT_NEAR(wrist_counted, wrist_true, 0.05 * wrist_true) << "all wrist walks together";
}

// The normal and fast wrist walks replayed slower, as slow walks whose true steps are known: at
// 0.7 steps/s each within 10 %, at 0.6 steps/s all four together. Their steps then last three
// times as long as recorded, and the structure within a step makes a second maximum in the
// walking band.
TEST(ValidatedOnRecordings, WristWalksSlowedToSlowWalksWithinTenPercent)
{
    const std::string dir = STEPS_DATA;
    const nlohmann::json truth = nlohmann::json::parse(std::ifstream(dir + "/truth.json"));
    for (const double cadence : {0.7, 0.6}) {
        double all_true = 0.0, all_counted = 0.0;
        for (const auto &[name, entry] : truth.items()) {
            const bool normal_or_fast = name.find("normal-walking") != std::string::npos ||
                                        name.find("fast-walking") != std::string::npos;
            if (name.rfind("wrist_", 0) != 0 || !normal_or_fast) {
                continue;
            }
            const double steps_true = entry.at("steps_true").get<double>();
            const double seconds = entry.at("samples").get<double>() / kSampleRate;
            int status = -1;
            const nlohmann::json result = nlohmann::json::parse(
                run_validated(dir + "/" + name + ".csv", status,
                              std::to_string(cadence / (steps_true / seconds))));
            ASSERT_EQ(status, 0) << name;
            const double counted = result.at("steps").get<double>();
            if (cadence >= kSlowestCadence) {
                EXPECT_NEAR(counted, steps_true, 0.10 * steps_true) << name << " at " << cadence;
            }
            all_true += steps_true;
            all_counted += counted;
        }
        ASSERT_GE(all_true, 400.0) << "four walks";
        EXPECT_NEAR(all_counted, all_true, 0.10 * all_true) << "all together at " << cadence;
    }
}

} // namespace
