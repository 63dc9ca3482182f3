// The whole link: wristsim runs the firmware with its Bluetooth module on a pseudo-terminal, paced
// at 300 times real time, and wristlink sync is its phone for a walk of most of an hour. The second
// hourly frame is taken as lost on the way (--drop-hourly 2), so its hour must come by the watch's
// backlog. The rows are checked against what the watch sent (phone.jsonl) and counted
// (summary.json).
#include "database.h"
#include "pty_watch.h"
#include "scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

namespace {

using namespace wltest;
using nlohmann::json;
using testsupport::read_file;
using testsupport::ScratchDir;

// Power-on at virtual 0; wristlink sets the clock to 09:59:00 once the watch is heard, a few
// seconds in on a fast host, but up to several virtual minutes in on a loaded one (a second of
// real time is up to five minutes here, and wristlink starts after the banner). The full hours
// 10:00 and 11:00 then fall 1 and 61 minutes after the setting. The walk ends before 11:00 however
// late the setting comes, so the two records hold every step the watch counted. The run lasts 90
// minutes, so 11:00 and the backlog after it are reached even when the clock is set up to about
// 25 minutes in, or some acknowledgements come late.
constexpr const char *kScenario = R"({
  "duration": "90m",
  "accelerometer": {"seed": 5,
                    "activity": [{"kind": "walk", "from": "30s", "to": "58m", "cadence": 1.8}]},
  "pulse_sensor": {"profile": [{"at": "0s", "bpm": 70}, {"at": "30m", "bpm": 110},
                               {"at": "66m", "bpm": 80}]}
})";

std::vector<json> json_lines(const std::string &path)
{
    std::vector<json> out;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        out.push_back(json::parse(line));
    }
    return out;
}

struct Sent {
    int steps = 0, bpm = 0;
};

TEST(EndToEnd, AWalkedHourReachesTheDatabaseOnceAndALostHourlyFrameComesByTheBacklog)
{
    ScratchDir dir;
    const std::string out = dir.file("out"), db = dir.file("w.sqlite");
    Program sim(
        WRISTSIM,
        {"--scenario", dir.write("walk.json", kScenario), "--pty", "--speed", "300", "--out", out},
        -1, dir.file("sim.out"), dir.file("sim.err"));
    ASSERT_TRUE(wait_for_text(dir.file("sim.err"), "\n", 10000)) << read_file(dir.file("sim.err"));
    const std::string banner = read_file(dir.file("sim.err"));
    const std::string prefix = "phone link: ";
    ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
    const std::string port = banner.substr(prefix.size(), banner.find('\n') - prefix.size());

    Program sync(WRISTLINK,
                 {"sync", "--port", port, "--db", db, "--set-time", "2024-05-21 09:59:00",
                  "--drop-hourly", "2", "--log", dir.file("wristlink.jsonl")},
                 -1, dir.file("sync.out"), dir.file("sync.err"));
    // 90 virtual minutes: 18 s at 300 times real time on a fast host; a loaded host drawing every
    // panel byte runs slower than the pace asks, so the wait is generous.
    ASSERT_EQ(sim.wait(540000), 0) << read_file(dir.file("sim.err"));
    // The simulator's pseudo-terminal hangs up as it ends, and the sync ends with it.
    ASSERT_EQ(sync.wait(5000), 0) << read_file(dir.file("sync.err"));
    EXPECT_NE(read_file(dir.file("sync.err")).find("a pseudo-terminal does not come back"),
              std::string::npos);

    // What the watch sent, by the start of the hour each record describes (its label minus one
    // hour; both labels of this run fall on 2024-05-21 after 01:00).
    std::map<std::string, Sent> sent;
    int hourly_frames = 0, hourly_acks = 0, empty_slots = 0;
    bool lost_hour_by_backlog = false;
    for (const json &line : json_lines(out + "/phone.jsonl")) {
        const std::string type = line.value("type", "");
        if (line["dir"] == "phone_to_watch") {
            hourly_acks += type == "ack_hourly";
            continue;
        }
        json r;
        if (type == "hourly") {
            ++hourly_frames;
            r = line["fields"];
            EXPECT_EQ(r["year"], 24);
        } else if (type == "backlog" && line["fields"].contains("record")) {
            r = line["fields"]["record"];
            // Erased slots of the log: the watch reads them only when an acknowledgement reached
            // it twice for one record and moved its position past the records it holds.
            if (r == json{{"month", 0}, {"day", 0}, {"hour", 0}, {"steps", 0}, {"bpm", 0}}) {
                ++empty_slots;
                continue;
            }
            lost_hour_by_backlog |= r["hour"] == 11;
        } else {
            continue;
        }
        ASSERT_EQ(r["month"], 5) << line.dump();
        ASSERT_EQ(r["day"], 21) << line.dump();
        ASSERT_GE(r["hour"].get<int>(), 1) << line.dump();
        char start[32];
        std::snprintf(start, sizeof start, "2024-05-21T%02d:00:00", r["hour"].get<int>() - 1);
        const Sent s{r["steps"].get<int>(), r["bpm"].get<int>()};
        if (sent.count(start)) {
            EXPECT_EQ(sent[start].steps, s.steps) << start;
            EXPECT_EQ(sent[start].bpm, s.bpm) << start;
        }
        sent[start] = s;
    }
    EXPECT_EQ(hourly_frames, 2);
    EXPECT_EQ(hourly_acks, 1); // the second was dropped
    EXPECT_TRUE(lost_hour_by_backlog);
    EXPECT_EQ(empty_slots, 0);

    const wristlink::Database stored(db);
    const auto rows = stored.hours();
    ASSERT_EQ(rows.size(), 2u) << read_file(dir.file("sync.err"));
    ASSERT_EQ(sent.size(), 2u);
    long total = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.hour_start);
        ASSERT_TRUE(sent.count(row.hour_start));
        EXPECT_EQ(row.steps, sent[row.hour_start].steps);
        EXPECT_EQ(row.bpm.value_or(0), sent[row.hour_start].bpm);
        total += row.steps;
    }
    EXPECT_EQ(rows[0].hour_start, "2024-05-21T09:00:00");
    // The first hour came live, or by the backlog when the paced run made its acknowledgement
    // late; the dropped one can only have come by the backlog.
    EXPECT_EQ(rows[1].hour_start, "2024-05-21T10:00:00");
    EXPECT_EQ(rows[1].via, "backlog");
    EXPECT_GT(rows[1].steps, 4000); // most of an hour of walking at 1.8 steps a second
    EXPECT_GT(rows[1].bpm.value_or(0), 70);

    const json summary = json::parse(read_file(out + "/summary.json"));
    EXPECT_EQ(total, summary["steps_counted"].get<long>());
    // The watch's calendar passed the full hours 10:00 and 11:00, and the phone holds both.
    const json &passed = summary["phone"]["hours_passed"];
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0]["hour"], 10);
    EXPECT_EQ(passed[1]["hour"], 11);
    EXPECT_TRUE(summary["phone"]["hours_missing"].empty());
}

} // namespace
