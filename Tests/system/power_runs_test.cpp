// The power model on whole wristsim runs: the parts add up to the total and the battery life
// follows from it; the backlight's share follows the duty the wearer sets; the Bluetooth module's
// share follows the phone's presence; and the loop that waits for an interrupt lowers the
// processor's share while the watch does the same things (the same hourly records, screens,
// steps and frames to the phone).
#include "scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kParts{"processor", "accelerometer", "pulse_sensor",
                                      "touch",     "panel",         "backlight",
                                      "bluetooth", "eeprom",        "charger"};

struct RunOutputs {
    json summary;
    fs::path out;
};

RunOutputs run(const testsupport::ScratchDir &dir, const std::string &program,
               const std::string &name, const json &scenario)
{
    const std::string file = dir.write(name + ".json", scenario.dump(2));
    const fs::path out = fs::path(dir.path()) / name;
    const testsupport::Outcome o =
        testsupport::run_program(program, {"--scenario", file, "--out", out.string()});
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
    std::ifstream in(out / "summary.json");
    return {json::parse(in), out};
}

double part_ma(const json &summary, const std::string &part)
{
    return summary["power"]["parts"][part]["mean_ma"].get<double>();
}

// The rows of timeline_power.csv: from, to, one mean per part, total.
std::vector<std::vector<double>> power_rows(const fs::path &out)
{
    std::ifstream in(out / "timeline_power.csv");
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<double>> rows;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        std::string f;
        while (std::getline(fields, f, ',')) {
            row.push_back(std::stod(f));
        }
        rows.push_back(row);
    }
    return rows;
}

// On the status screen, a tap on the slider at x sets the backlight; then back to the face.
json backlight_scenario(int x)
{
    return json::parse(R"({"duration": "3m", "touch": {"gestures": [
        {"at": "5s", "gesture": "down", "x": 120, "y": 60},
        {"at": "8s", "gesture": "click", "x": )" +
                       std::to_string(x) + R"(, "y": 165},
        {"at": "11s", "gesture": "up", "x": 120, "y": 180}]}})");
}

TEST(PowerRuns, PartsAddUpToTheTotalAndTheLifeFollowsTheCapacity)
{
    testsupport::ScratchDir dir;
    const json scenario = json::parse(R"({"duration": "5m", "battery": {"capacity_mah": 310},
        "accelerometer": {"activity": [{"kind": "walk", "from": "1m", "to": "4m", "cadence": 1.8}]}})");
    const RunOutputs r = run(dir, WRISTSIM, "sum", scenario);
    const json &power = r.summary["power"];
    ASSERT_EQ(power["parts"].size(), kParts.size());
    double sum = 0;
    for (const std::string &part : kParts) {
        ASSERT_TRUE(power["parts"].contains(part)) << part;
        EXPECT_GT(part_ma(r.summary, part), 0.0) << part; // every chip is fitted and powered
        sum += part_ma(r.summary, part);
    }
    const double total = power["total_ma"].get<double>();
    EXPECT_NEAR(sum, total, 1e-9 * total);
    const double hours = r.summary["virtual_seconds"].get<double>() / 3600;
    EXPECT_NEAR(power["mah"].get<double>(), total * hours, 1e-6 * total * hours);
    EXPECT_DOUBLE_EQ(power["battery_life_hours"].get<double>(), 310 / total);
    EXPECT_EQ(power["idle"], "default");
    // The minute rows carry the same charge as the summary, and each row's parts its total.
    double charge = 0, seconds = 0;
    for (const std::vector<double> &row : power_rows(r.out)) {
        ASSERT_EQ(row.size(), 2 + kParts.size() + 1);
        double parts = 0;
        for (size_t p = 0; p < kParts.size(); p++) {
            parts += row[2 + p];
        }
        EXPECT_NEAR(parts, row.back(), 1e-3);
        charge += row.back() * (row[1] - row[0]);
        seconds += row[1] - row[0];
    }
    EXPECT_NEAR(seconds, r.summary["virtual_seconds"].get<double>(), 1e-3);
    EXPECT_NEAR(charge / seconds, total, 1e-3 * total);
    // Without a battery section the documented 200 mAh cell.
    const RunOutputs plain = run(dir, WRISTSIM, "plain", json::parse(R"({"duration": "1m"})"));
    EXPECT_EQ(plain.summary["power"]["battery"]["capacity_mah"], 200.0);
}

TEST(PowerRuns, TheBacklightShareFollowsItsDuty)
{
    testsupport::ScratchDir dir;
    // The slider runs from x = 48 (level 0) to 168 (level 1000).
    const RunOutputs dim = run(dir, WRISTSIM, "dim", backlight_scenario(60));
    const RunOutputs full = run(dir, WRISTSIM, "full", backlight_scenario(168));
    ASSERT_DOUBLE_EQ(dim.summary["display"]["backlight_duty"].get<double>(), 0.1);
    ASSERT_DOUBLE_EQ(full.summary["display"]["backlight_duty"].get<double>(), 1.0);
    // The last two minutes, after the tap: the duty times the LEDs' 40 mA.
    const size_t backlight = 2 + 5;
    for (const auto &[r, duty] : {std::pair{&dim, 0.1}, std::pair{&full, 1.0}}) {
        const auto rows = power_rows(r->out);
        ASSERT_GE(rows.size(), 3u); // and a last one of the instant past 3 min
        EXPECT_NEAR(rows[1][backlight], duty * 40, 1e-3);
        EXPECT_NEAR(rows[2][backlight], duty * 40, 1e-3);
    }
    // The first 8 s at the start-up level of 500, then the duty: the means differ by the duty's
    // difference over the rest of the run; nothing else moves.
    const double rest = (180.0 - 8) / 180;
    EXPECT_NEAR(part_ma(full.summary, "backlight") - part_ma(dim.summary, "backlight"),
                0.9 * 40 * rest, 0.2);
    EXPECT_NEAR(part_ma(full.summary, "processor"), part_ma(dim.summary, "processor"), 1e-6);
}

TEST(PowerRuns, TheBluetoothShareFollowsThePhone)
{
    testsupport::ScratchDir dir;
    const RunOutputs near = run(dir, WRISTSIM, "near", json::parse(R"({"duration": "10m"})"));
    const RunOutputs away = run(dir, WRISTSIM, "away",
                                json::parse(R"({"duration": "10m", "phone": {"present": false}})"));
    const RunOutputs half = run(dir, WRISTSIM, "half", json::parse(R"({"duration": "10m",
        "phone": {"connected": [{"from": "0s", "to": "5m"}]}})"));
    // After the first minute (the module's start-up): connected, the idle link's 6 mA and each
    // frame's characters at the sending current; away, discoverable and connectable, 35 mA.
    const size_t bluetooth = 2 + 6;
    const auto near_rows = power_rows(near.out);
    for (size_t i = 1; i < near_rows.size(); i++) {
        const std::vector<double> &row = near_rows[i];
        EXPECT_GE(row[bluetooth], 6.0);
        EXPECT_LT(row[bluetooth], 8.0);
    }
    const auto away_rows = power_rows(away.out);
    for (size_t i = 1; i < away_rows.size(); i++) {
        const std::vector<double> &row = away_rows[i];
        EXPECT_NEAR(row[bluetooth], 35.0, 1e-3);
    }
    EXPECT_GT(part_ma(near.summary, "bluetooth"), 5.5);
    EXPECT_GT(part_ma(away.summary, "bluetooth"), 4 * part_ma(near.summary, "bluetooth"));
    // Away for half the run: about halfway between.
    const double middle =
        (part_ma(near.summary, "bluetooth") + part_ma(away.summary, "bluetooth")) / 2;
    EXPECT_NEAR(part_ma(half.summary, "bluetooth"), middle, 0.05 * middle);
}

// The phone's side of a run: every frame each way with its type and bytes, without its time.
std::vector<std::string> frames(const fs::path &out)
{
    std::ifstream in(out / "phone.jsonl");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        json j = json::parse(line);
        j.erase("t");
        lines.push_back(j.dump());
    }
    return lines;
}

TEST(PowerRuns, WaitingForAnInterruptSavesTheProcessorAndChangesNothingElse)
{
    testsupport::ScratchDir dir;
    const json scenario = json::parse(R"({"duration": "2h10m",
        "accelerometer": {"seed": 5, "activity": [{"kind": "walk", "from": "5m", "to": "40m", "cadence": 1.9},
                                                   {"kind": "run", "from": "70m", "to": "80m", "cadence": 2.7}]},
        "pulse_sensor": {"heart_rate": 80, "seed": 6},
        "touch": {"gestures": [{"at": "20m", "gesture": "down", "x": 120, "y": 60},
                               {"at": "20m5s", "gesture": "click", "x": 150, "y": 165},
                               {"at": "20m9s", "gesture": "up", "x": 120, "y": 180},
                               {"at": "2h5m", "gesture": "down", "x": 120, "y": 60}]},
        "phone": {"seed": 2, "connected": [{"from": "0s", "to": "50m"}, {"from": "65m"}],
                  "ack": {"live": 0.9, "hourly": 0.7, "backlog": 0.8},
                  "set_time": [{"at": "5s", "time": "24-06-15 07:40:00"}]}})");
    const RunOutputs poll = run(dir, WRISTSIM, "poll", scenario);
    const RunOutputs wfi = run(dir, WRISTSIM_WFI, "wfi", scenario);
    EXPECT_EQ(wfi.summary["power"]["idle"], "wfi");
    // The same hourly records reached the phone, the same screens were shown, the same steps
    // counted and the same frames crossed the link.
    ASSERT_GE(poll.summary["phone"]["records"].size(), 2u);
    EXPECT_EQ(wfi.summary["phone"]["records"], poll.summary["phone"]["records"]);
    EXPECT_EQ(wfi.summary["display"]["screens_visited"].size(),
              poll.summary["display"]["screens_visited"].size());
    EXPECT_EQ(wfi.summary["display"]["screen"], poll.summary["display"]["screen"]);
    EXPECT_EQ(wfi.summary["steps_counted"], poll.summary["steps_counted"]);
    EXPECT_EQ(wfi.summary["heart_rate_shown"], poll.summary["heart_rate_shown"]);
    EXPECT_EQ(frames(wfi.out), frames(poll.out));
    EXPECT_EQ(testsupport::read_file((wfi.out / "screen.png").string()),
              testsupport::read_file((poll.out / "screen.png").string()));
    // The processor sleeps through the passes that found nothing to do, which the polling loop
    // runs through; the other parts draw what they drew.
    const json &core = wfi.summary["power"]["core"];
    EXPECT_EQ(poll.summary["power"]["core"]["sleep_share"], 0.0);
    EXPECT_GT(core["sleep_share"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(core["sleep_share"].get<double>(), core["idle_share"].get<double>());
    EXPECT_DOUBLE_EQ(core["idle_share"].get<double>(),
                     poll.summary["power"]["core"]["idle_share"].get<double>());
    EXPECT_LT(part_ma(wfi.summary, "processor"), 0.7 * part_ma(poll.summary, "processor"));
    for (const std::string &part : kParts) {
        if (part != "processor") {
            EXPECT_NEAR(part_ma(wfi.summary, part), part_ma(poll.summary, part),
                        0.01 * part_ma(poll.summary, part) + 1e-6)
                << part;
        }
    }
}

} // namespace
