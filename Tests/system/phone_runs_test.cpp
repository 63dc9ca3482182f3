// Whole wristsim runs with a phone: the scripted phone away for hours, losing a third of its
// acknowledgements, the watch restarted with its memory chip carried over, line errors and bad
// frames; and a peer of its own on the --pty path. Every hour the watch passes must reach the
// phone once a healthy stretch has drained the backlog, and nothing the phone sends may halt it.
#include "scratch.h"
#include "linkproto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using nlohmann::json;
namespace fs = std::filesystem;
namespace lp = linkproto;

namespace {

using TempDir = testsupport::ScratchDir;

json read_json(const fs::path &path)
{
    std::ifstream in(path);
    return json::parse(in);
}

// Runs wristsim on `scenario` with its outputs in dir/name; returns the summary.
json run(const TempDir &dir, const std::string &name, const json &scenario)
{
    const fs::path out = fs::path(dir.path()) / name;
    const fs::path file = fs::path(dir.path()) / (name + ".json");
    std::ofstream(file) << scenario.dump(2);
    const std::string command = std::string(WRISTSIM) + " --scenario " + file.string() + " --out " +
                                out.string() + " > " + (out.string() + ".report");
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    return read_json(out / "summary.json");
}

using Hour = std::tuple<int, int, int>; // month, day, hour

Hour hour_of(const json &h)
{
    return Hour{h["month"].get<int>(), h["day"].get<int>(), h["hour"].get<int>()};
}

std::set<Hour> hours_of(const json &list)
{
    std::set<Hour> hours;
    for (const json &h : list) {
        hours.insert(hour_of(h));
    }
    return hours;
}

std::set<Hour> records_via(const json &phone, const std::string &via)
{
    std::set<Hour> hours;
    for (const json &r : phone["records"]) {
        if (r["via"] == via) {
            hours.insert(hour_of(r));
        }
    }
    return hours;
}

// Every record the phone received describes an hour the watch passed: none made up.
void expect_records_are_real(const json &phone)
{
    const std::set<Hour> passed = hours_of(phone["hours_passed"]);
    for (const json &r : phone["records"]) {
        EXPECT_TRUE(passed.count(hour_of(r)))
            << "a record of an hour that never passed: " << r.dump();
    }
}

} // namespace

TEST(PhoneRuns, HoursAwayComeBackThroughTheBacklog)
{
    TempDir dir;
    const json s = run(dir, "away", json::parse(R"({"duration": "6h",
        "phone": {"connected": [{"from": "0s", "to": "1h"}, {"from": "3h"}],
                  "set_time": [{"at": "1s", "time": "24-05-21 14:40:21"}]}})"));
    EXPECT_FALSE(s["halted"]);
    const json &phone = s["phone"];
    EXPECT_EQ(phone["hours_passed"].size(), 6u);
    EXPECT_EQ(phone["hours_missing"], json::array()) << phone.dump(1);
    // 16:00 and 17:00 passed with the phone away; they arrive from the log.
    const std::set<Hour> backlog = records_via(phone, "backlog");
    for (int hour : {16, 17}) {
        EXPECT_TRUE(backlog.count({5, 21, hour})) << hour;
    }
    EXPECT_TRUE(records_via(phone, "live").count({5, 21, 15}));
    EXPECT_TRUE(records_via(phone, "live").count({5, 21, 20}));
    expect_records_are_real(phone);
    // The watch's log held the away hours and owes nothing at the end.
    EXPECT_GE(s["log"]["records_stored"].get<int>(), 2) << s["log"].dump();
    EXPECT_EQ(s["log"]["records_pending"].get<int>(), 0) << s["log"].dump();
}

TEST(PhoneRuns, AThirdOfTheAcknowledgementsLost)
{
    TempDir dir;
    const json s = run(dir, "lossy", json::parse(R"({"duration": "6h",
        "phone": {"seed": 5, "ack": {"live": 0.67, "hourly": 0.67, "backlog": 0.67},
                  "set_time": [{"at": "1s", "time": "24-05-21 14:40:21"}]}})"));
    EXPECT_FALSE(s["halted"]);
    const json &phone = s["phone"];
    EXPECT_EQ(phone["hours_passed"].size(), 6u);
    EXPECT_EQ(phone["hours_missing"], json::array()) << phone.dump(1);
    EXPECT_LT(phone["frames"]["phone_to_watch"]["ack_hourly"].get<int>(),
              phone["frames"]["watch_to_phone"]["hourly"].get<int>())
        << "some hourly acknowledgements were lost";
    EXPECT_GT(phone["frames"]["watch_to_phone"].value("backlog", 0), 0)
        << "so their records came again from the log";
    expect_records_are_real(phone);
}

TEST(PhoneRuns, RestartsKeepTheRecordsThePhoneHasNotReceived)
{
    TempDir dir;
    // First life: the phone leaves after two hours; the hours after that wait in the log.
    json first = json::parse(R"({"duration": "4h",
        "phone": {"connected": [{"from": "0s", "to": "2h"}],
                  "set_time": [{"at": "1s", "time": "24-05-21 14:40:21"}]}})");
    const json s1 = run(dir, "first", first);
    EXPECT_FALSE(s1["halted"]);
    const std::set<Hour> waiting = hours_of(s1["phone"]["hours_missing"]);
    ASSERT_GE(waiting.size(), 2u) << s1["phone"].dump(1);
    // Each of them waits as one record in the log.
    EXPECT_EQ(s1["log"]["records_pending"].get<size_t>(), waiting.size()) << s1["log"].dump();
    EXPECT_GE(s1["log"]["records_stored"].get<size_t>(), waiting.size()) << s1["log"].dump();

    // Second and third lives on the same memory chip, the phone setting the clock on from where
    // the last life stopped: the second with the phone away again, the third with a healthy one.
    std::string image = (fs::path(dir.path()) / "first" / "eeprom.bin").string();
    std::string clock = s1["rtc"];
    std::set<Hour> missing = waiting, delivered;
    json last;
    for (const char *name : {"second", "third"}) {
        json next = {{"duration", "2h"},
                     {"eeprom", {{"image", image}}},
                     {"phone", {{"set_time", {{{"at", "1s"}, {"time", clock}}}}}}};
        if (std::string(name) == "second") {
            next["phone"]["connected"] = {{{"from", "0s"}, {"to", "10s"}}};
        }
        last = run(dir, name, next);
        EXPECT_FALSE(last["halted"]) << name;
        missing.merge(hours_of(last["phone"]["hours_missing"]));
        delivered.merge(records_via(last["phone"], "backlog"));
        image = (fs::path(dir.path()) / name / "eeprom.bin").string();
        clock = last["rtc"];
    }
    EXPECT_EQ(last["phone"]["hours_missing"], json::array());
    // What the earlier lives could not deliver, the later ones received from the log.
    for (const Hour &h : missing) {
        EXPECT_TRUE(delivered.count(h)) << std::get<0>(h) << "/" << std::get<1>(h) << " "
                                        << std::get<2>(h) << " lost across the restarts";
    }
}

TEST(PhoneRuns, LineErrorsDoNotEndTheLink)
{
    TempDir dir;
    json scenario = json::parse(R"({"duration": "3h", "bluetooth": {"line_errors": []},
        "phone": {"set_time": [{"at": "1s", "time": "24-05-21 14:40:21"}]}})");
    // Errors on the characters towards the watch around the acknowledgements of the first hour
    // and of a stretch of live frames, of every kind.
    const char *kinds[] = {"framing", "noise", "overrun"};
    for (int i = 0; i < 30; i++) {
        scenario["bluetooth"]["line_errors"].push_back(
            {{"at", std::to_string(1170 + i) + "s"}, {"kind", kinds[i % 3]}});
        scenario["bluetooth"]["line_errors"].push_back(
            {{"at", std::to_string(60 + 3 * i) + "s"}, {"kind", kinds[(i + 1) % 3]}});
    }
    const json s = run(dir, "errors", scenario);
    EXPECT_FALSE(s["halted"]);
    const json &phone = s["phone"];
    EXPECT_EQ(phone["hours_missing"], json::array()) << phone.dump(1);
    // The link still works after the last error: the hours after it came live.
    EXPECT_TRUE(records_via(phone, "live").count({5, 21, 16}));
    EXPECT_TRUE(records_via(phone, "live").count({5, 21, 17}));
}

TEST(PhoneRuns, BadFramesChangeNothing)
{
    TempDir dir;
    const json good = json::parse(R"({"duration": "90s",
        "phone": {"set_time": [{"at": "1s", "time": "24-06-15 09:30:00"}]}})");
    json bad = good;
    // A set-time frame cut short; out of range: month 13, 30 February, 29 February of a common
    // year, weekday 0, hour 24, minute 60, year 100; unknown types; the watch's own type 5; a
    // connect notice.
    const json bytes = json::parse(R"([[0, 24, 6], [0, 24, 13, 15, 6, 9, 30, 0],
        [0, 24, 2, 30, 5, 9, 30, 0], [0, 23, 2, 29, 3, 9, 30, 0], [0, 24, 6, 15, 0, 9, 30, 0],
        [0, 24, 6, 15, 6, 24, 30, 0], [0, 24, 6, 15, 6, 9, 60, 0], [0, 100, 6, 15, 6, 9, 30, 0],
        [9, 9, 9], [255], [5], [1]])");
    for (size_t i = 0; i < bytes.size(); i++) {
        bad["phone"]["send"].push_back(
            {{"at", std::to_string(10 + 3 * i) + "s"}, {"bytes", bytes[i]}});
    }
    bad["phone"]["send"].push_back({{"at", "50s"}, {"bytes", json(std::vector<int>(64, 0xAA))}});
    bad["phone"]["send"].push_back({{"at", "55s"}, {"bytes", json(std::vector<int>(65, 0x55))}});
    const json control = run(dir, "good", good);
    const json s = run(dir, "bad", bad);
    EXPECT_FALSE(s["halted"]);
    EXPECT_EQ(s["rtc"], control["rtc"]) << "the clock as the good frame set it";
    EXPECT_EQ(s["rtc_ticks"], control["rtc_ticks"]);
    // The link keeps answering: live frames went on to the end.
    EXPECT_GE(s["phone"]["frames"]["watch_to_phone"]["live"].get<int>(),
              control["phone"]["frames"]["watch_to_phone"]["live"].get<int>() - 2);
}

// Two power-ons of one watch across midnight, the phone away for the second: the record the
// watch closed each hour with is what the phone stores, the phone's store and the memory chip
// carry over, the day's steps start again at midnight, and the heart-rate chain hands back every
// buffer it takes.
TEST(PhoneRuns, TheChainOfPowerOnsKeepsTheStoreAndTheRecordsTheWatchClosed)
{
    TempDir dir;
    const std::string store = (fs::path(dir.path()) / "store.json").string();
    json first = json::parse(R"({"duration": "4m",
        "accelerometer": {"activity": [{"kind": "walk", "from": "10s", "to": "4m", "cadence": 1.8}]},
        "phone": {"set_time": [{"at": "12s", "time": "24-06-15 23:58:40"}]}})");
    first["phone"]["store"] = store;
    const json a = run(dir, "first", first);
    ASSERT_FALSE(a["halted"]);
    ASSERT_EQ(a["phone"]["hours_passed"].size(), 1u);
    const json &midnight = a["phone"]["hours_passed"][0];
    const json record = midnight["record"];
    EXPECT_EQ(hour_of(record), Hour(6, 16, 0));
    EXPECT_GT(record["steps"].get<int>(), 100) << "the walk before midnight";
    EXPECT_GT(record["bpm"].get<int>(), 0);
    EXPECT_LE(midnight["day_steps"].get<int>(), 5) << "the day's count starts again at midnight";
    EXPECT_GT(a["steps_counted"].get<int>(), 0) << "and counts on after it";
    for (const json &r : a["phone"]["records"]) {
        EXPECT_EQ(r["steps"], record["steps"]);
        EXPECT_EQ(r["bpm"], record["bpm"]);
    }
    const json &heap = a["heap"];
    EXPECT_GT(heap["allocating_passes"].get<int>(), 10);
    EXPECT_GT(heap["peak_bytes"].get<int>(), 0);
    EXPECT_EQ(heap["passes_left_in_use"], 0);
    EXPECT_EQ(heap["in_use_bytes"], 0);

    json second = json::parse(R"({"duration": "3m",
        "phone": {"connected": [{"from": "0s", "to": "1m"}],
                  "set_time": [{"at": "12s", "time": "24-06-16 00:59:00"}]}})");
    second["phone"]["store"] = store;
    second["eeprom"]["image"] = (fs::path(dir.path()) / "first" / "eeprom.bin").string();
    const json b = run(dir, "second", second);
    ASSERT_FALSE(b["halted"]);
    EXPECT_EQ(b["phone"]["store_loaded"], 1);
    EXPECT_EQ(b["phone"]["hours_missing"].size(), 1u) << "01:00 passed with the phone away";
    const json kept = read_json(store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(hour_of(kept[0]), Hour(6, 16, 0));
    EXPECT_EQ(kept[0]["steps"], record["steps"]);
    EXPECT_EQ(kept[0]["bpm"], record["bpm"]);
}

// A set-time onto a full hour starts that second without the tick that closes an hour: the
// hours the report counts are the hours whose record the watch made, each once. Once on the hour
// the watch has just passed (11:00 lived, then set to 11:00:00 again), once on an hour it never
// lived (set to 06:00:00).
TEST(PhoneRuns, ASetTimeOnTheFullHourCountsOnlyTheHoursTheWatchClosed)
{
    TempDir dir;
    struct Case {
        const char *name;
        const char *scenario;
        std::set<Hour> hours;
    };
    const Case cases[] = {
        {"again",
         R"({"duration": "1h2m", "phone": {"set_time": [
             {"at": "1s", "time": "24-05-21 10:59:30"}, {"at": "60s", "time": "24-05-21 11:00:00"}]}})",
         {{5, 21, 11}, {5, 21, 12}}},
        {"never",
         R"({"duration": "1h10m", "phone": {"set_time": [
             {"at": "1s", "time": "24-05-21 06:00:00"}]}})",
         {{5, 21, 7}}},
    };
    for (const Case &c : cases) {
        const json s = run(dir, c.name, json::parse(c.scenario));
        ASSERT_FALSE(s["halted"]) << c.name;
        const json &phone = s["phone"];
        EXPECT_EQ(hours_of(phone["hours_passed"]), c.hours) << c.name << phone.dump(1);
        EXPECT_EQ(phone["hours_passed"].size(),
                  phone["frames"]["watch_to_phone"]["hourly"].get<size_t>())
            << c.name << ": one hourly frame for each hour counted";
        EXPECT_EQ(phone["hours_missing"], json::array()) << c.name;
        std::ifstream report(fs::path(dir.path()) / (std::string(c.name) + ".report"));
        std::stringstream text;
        text << report.rdbuf();
        EXPECT_NE(text.str().find(std::to_string(c.hours.size()) +
                                  (c.hours.size() == 1 ? " full hour," : " full hours,")),
                  std::string::npos)
            << text.str();
    }
}

// A scripted phone that writes 3000 bytes at once, more than the module's buffer holds: what does
// not fit is lost and counted, the phone's log gives each frame when the watch received its last
// byte, and a set-time after the flood sets the clock as in a run without it.
TEST(PhoneRuns, AFloodFromTheScriptedPhoneLosesWhatTheModuleCannotHold)
{
    TempDir dir;
    const json control = json::parse(R"({"duration": "40s",
        "phone": {"set_time": [{"at": "20s", "time": "24-06-15 09:30:00"}]}})");
    json flood = control;
    flood["phone"]["send"] = {{{"at", "10s"}, {"bytes", json(std::vector<int>(3000, 0xA5))}}};
    const json plain = run(dir, "control", control);
    const json s = run(dir, "flood", flood);
    EXPECT_FALSE(s["halted"]);
    EXPECT_EQ(s["rtc"], plain["rtc"]) << "the set-time after the flood took effect on time";
    const json &bt = s["bluetooth"];
    const int held = bt["buffer_bytes"].get<int>() + 1; // and the byte on the wire
    EXPECT_EQ(bt["phone_bytes_lost_buffer_full"].get<int>(), 3000 - held) << bt.dump();
    EXPECT_EQ(bt["buffer_peak"], bt["buffer_bytes"]);
    std::ifstream report(fs::path(dir.path()) / "flood.report");
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find(std::to_string(3000 - held) + " bytes from the phone lost"),
              std::string::npos)
        << text.str();

    std::ifstream log(fs::path(dir.path()) / "flood" / "phone.jsonl");
    const double char_s = 10.0 / 9600;
    int seen = 0;
    for (std::string line; std::getline(log, line);) {
        const json e = json::parse(line);
        if (e["dir"] != "phone_to_watch") {
            continue;
        }
        if (e["hex"].get<std::string>().size() == 6000) {
            seen++;
            EXPECT_EQ(e["delivered"], false);
            EXPECT_EQ(e["lost"].get<int>(), 3000 - held);
            EXPECT_DOUBLE_EQ(e["sent"].get<double>(), 10.0);
            EXPECT_NEAR(e["t"].get<double>(), 10.0 + held * char_s, 0.002)
                << "logged when the watch received the last byte the module took";
        } else if (e["type"] == "set_time") {
            seen++;
            EXPECT_EQ(e["delivered"], true);
            EXPECT_NEAR(e["t"].get<double>(), 20.0 + 8 * char_s, 0.002);
        }
    }
    EXPECT_EQ(seen, 2);
    // The timeline puts the set-time where the watch received it, too.
    std::ifstream events(fs::path(dir.path()) / "flood" / "timeline_events.csv");
    std::optional<double> set_at;
    for (std::string line; std::getline(events, line);) {
        if (line.find(",set_time,") != std::string::npos) {
            set_at = std::stod(line.substr(0, line.find(',')));
        }
    }
    ASSERT_TRUE(set_at);
    EXPECT_NEAR(*set_at, 20.0 + 8 * char_s, 0.002);
}
