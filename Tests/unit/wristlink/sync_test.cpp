// wristlink sync run as a program against a pseudo-terminal that plays the watch: the set-time
// frame on connect, the answer to every kind of frame, what is stored, a port that goes away and
// comes back, the stop, and the exit statuses of bad ports and databases.
#include "database.h"
#include "rules.h"
#include "pty_watch.h"
#include "scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace wltest;
using testsupport::read_file;
using testsupport::ScratchDir;
using Bytes = std::vector<uint8_t>;

constexpr int kAnswerMs = 2000; // far beyond what an answer takes; only a failure waits it out
constexpr int kSilenceMs = 200; // how long "no answer" is watched for

std::string hex(const Bytes &b)
{
    std::string s;
    char t[4];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, " %02x", v);
        s += t;
    }
    return s;
}

struct Exchange {
    const char *what;
    Bytes frame;
    Bytes answer;     // empty: no answer at all
    const char *err;  // a message on standard error, or nullptr
    int pause_ms = 0; // before the frame
};

TEST(Sync, SetsTheClockAndAnswersEveryFrameAsTheWatchExpects)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("rfcomm0"));
    const std::string db = dir.file("w.sqlite"), err = dir.file("err.txt");
    Program sync(WRISTLINK,
                 {"sync", "--port", dir.file("rfcomm0"), "--db", db, "--set-time",
                  "2026-12-31 23:59:50", "--log", dir.file("log.jsonl"), "--drop-hourly", "1,9",
                  "--verbose"},
                 -1, dir.file("out.txt"), err);
    // Nothing goes out before the watch is heard: bytes sent before the link is up are lost.
    EXPECT_EQ(hex(watch.receive(1, kSilenceMs)), "");
    // Then the answer to its first frame and the set-time frame, 2026-12-31 (a Thursday)
    // 23:59:50 in plain numbers with a two-digit year.
    watch.send({3, 0, 0, 0, 0});
    EXPECT_EQ(hex(watch.receive(9, kAnswerMs)), hex({3, 0, 26, 12, 31, 4, 23, 59, 50}));

    const Exchange exchanges[] = {
        {"live frame", {3, 0, 0x10, 0, 72}, {3}, nullptr},
        {"live frame with trailing fill", {3, 0, 0x20, 0, 0}, {3}, nullptr},
        {"hourly frame dropped by the test option",
         {4, 1, 26, 12, 31, 23, 0x34, 0x12, 70},
         {},
         "dropped"},
        {"midnight hourly frame", {4, 1, 27, 1, 1, 0, 0x10, 0x02, 66}, {4}, nullptr},
        {"the dropped hour by the backlog", {6, 1, 12, 31, 23, 70, 0x34, 0x12}, {6}, nullptr},
        // The watch repeats a record each second until it sees the acknowledgement: a copy
        // that comes while the answer is still on its way is not answered twice ...
        {"the same record again at once", {6, 1, 12, 31, 23, 70, 0x34, 0x12}, {}, nullptr},
        // ... one a second later (the answer was lost) is.
        {"the same record a second later", {6, 1, 12, 31, 23, 70, 0x34, 0x12}, {6}, nullptr, 600},
        {"the midnight hour again by the backlog", {6, 1, 1, 1, 0, 66, 0x10, 0x02}, {6}, nullptr},
        {"all-zero record from before the log", {6, 1, 0, 0, 0, 0, 0, 0}, {6}, "month 0"},
        {"backlog record with day 32", {6, 1, 1, 32, 5, 60, 1, 0}, {6}, "day 32"},
        {"backlog record with hour 24", {6, 1, 1, 1, 24, 60, 1, 0}, {6}, "hour 24"},
        {"hourly record with month 0", {4, 1, 27, 0, 1, 1, 9, 0, 0}, {4}, "month 0"},
        {"empty backlog frame", {6, 0}, {}, nullptr},
        {"unknown frame type", {9, 1, 2}, {}, "unknown frame type 9"},
        {"truncated live frame", {3, 0, 5}, {}, "truncated live frame"},
        {"hourly frame with no heart rate", {4, 1, 27, 1, 1, 1, 0x05, 0, 0}, {4}, nullptr},
    };
    for (const auto &x : exchanges) {
        SCOPED_TRACE(x.what);
        std::this_thread::sleep_for(std::chrono::milliseconds(x.pause_ms));
        watch.send(x.frame);
        if (x.answer.empty()) {
            EXPECT_EQ(hex(watch.receive(1, kSilenceMs)), "");
        } else {
            EXPECT_EQ(hex(watch.receive(x.answer.size(), kAnswerMs)), hex(x.answer));
        }
        if (x.err) {
            EXPECT_TRUE(wait_for_text(err, x.err, kAnswerMs)) << read_file(err);
        }
    }
    sync.signal(SIGINT);
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({2})); // the disconnect notice
    EXPECT_EQ(sync.wait(kAnswerMs), 0) << read_file(err);

    wristlink::Database stored(db);
    const auto rows = stored.hours();
    ASSERT_EQ(rows.size(), 3u);
    // hour_start is the label minus one hour.
    EXPECT_EQ(rows[0].hour_start, "2026-12-31T22:00:00");
    EXPECT_EQ(rows[0].steps, 0x1234);
    EXPECT_EQ(rows[0].bpm, 70);
    EXPECT_EQ(rows[0].via, "backlog");
    EXPECT_EQ(rows[1].hour_start, "2026-12-31T23:00:00");
    EXPECT_EQ(rows[1].steps, 0x0210);
    EXPECT_EQ(rows[1].bpm, 66);
    EXPECT_EQ(rows[1].via, "backlog");
    EXPECT_EQ(rows[2].hour_start, "2027-01-01T00:00:00");
    EXPECT_EQ(rows[2].bpm, std::nullopt);
    EXPECT_EQ(rows[2].via, "live");

    // The log has one JSON object per line, both directions.
    std::istringstream log(read_file(dir.file("log.jsonl")));
    int watch_frames = 0, phone_frames = 0;
    for (std::string line; std::getline(log, line);) {
        const auto j = nlohmann::json::parse(line);
        (j.at("dir") == "watch" ? watch_frames : phone_frames)++;
    }
    EXPECT_EQ(watch_frames, 17);
    EXPECT_EQ(phone_frames, 1 + 12 + 1); // set-time, acknowledgements, disconnect
}

TEST(Sync, SurvivesThePortGoingAwayAndComingBack)
{
    ScratchDir dir;
    const std::string port = dir.file("rfcomm0"), err = dir.file("err.txt");
    PtyWatch watch(port);
    Terminal terminal;
    Program sync(
        WRISTLINK,
        {"sync", "--port", port, "--db", dir.file("w.sqlite"), "--set-time", "2026-05-21 09:00:00"},
        terminal.slave(), "", err);
    watch.send({3, 0, 0, 0, 0});
    ASSERT_EQ(watch.receive(9, kAnswerMs).size(), 9u);
    watch.send({4, 1, 26, 5, 21, 9, 100, 0, 80});
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({4}));
    watch.send({3, 0, 7, 0, 81});
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({3}));

    watch.vanish();
    EXPECT_TRUE(wait_for_text(err, "gone", kAnswerMs)) << read_file(err);
    // A few retries fail while the device node is missing; the status line says so.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::string status = terminal.text();
    EXPECT_NE(status.find("port gone"), std::string::npos) << status;
    EXPECT_NE(status.find("retry in"), std::string::npos) << status;
    EXPECT_NE(status.find("100 steps"), std::string::npos) << status;

    watch.appear();
    EXPECT_TRUE(wait_for_text(err, "is back", 6000)); // the longest pause between tries is 4 s
    watch.send({3, 0, 0, 0, 0});
    const Bytes again = watch.receive(9, kAnswerMs);
    ASSERT_EQ(again.size(), 9u) << read_file(err);
    EXPECT_EQ(again[0], 3);
    EXPECT_EQ(again[1], 0);
    EXPECT_GE(again[7] * 60 + again[8], 0 * 60 + 1); // 09:00:01 or later: the given time moved on
    watch.send({4, 1, 26, 5, 21, 10, 200, 0, 90});
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({4}));

    sync.signal(SIGTERM);
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({2}));
    EXPECT_EQ(sync.wait(kAnswerMs), 0);
    const wristlink::Database db(dir.file("w.sqlite"));
    const auto rows = db.hours();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].hour_start, "2026-05-21T08:00:00");
    EXPECT_EQ(rows[1].hour_start, "2026-05-21T09:00:00");
    EXPECT_EQ(rows[1].steps, 200);
}

TEST(Sync, NoiseOnTheLineNeitherStopsItNorReachesTheDatabase)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    const std::string db = dir.file("w.sqlite"), err = dir.file("err");
    Program sync(
        WRISTLINK,
        {"sync", "--port", dir.file("port"), "--db", db, "--set-time", "2026-05-21 12:00:00"}, -1,
        dir.file("out"), err);
    watch.send({3, 0, 0, 0, 0});
    ASSERT_EQ(watch.receive(9, kAnswerMs).size(), 9u);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 12);
    for (int hour = 1; hour <= 10; ++hour) {
        for (int burst = 0; burst < 5; ++burst) {
            Bytes noise(static_cast<std::size_t>(length(rng)));
            for (auto &b : noise) {
                b = static_cast<uint8_t>(byte(rng));
            }
            watch.send(noise);
        }
        // A quiet line ends whatever partial frame the noise left; then a real hourly frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        watch.send(
            {4, 1, 26, 6, 1, static_cast<uint8_t>(hour), static_cast<uint8_t>(hour * 10), 0, 70});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        watch.receive(64, 1); // answers to the noise and the frame; not looked at
    }
    sync.signal(SIGINT);
    EXPECT_EQ(sync.wait(kAnswerMs), 0) << read_file(err);
    EXPECT_NE(read_file(err).find("skipped"), std::string::npos);

    wristlink::Database stored(db);
    std::map<std::string, int> rows;
    for (const auto &r : stored.hours()) {
        EXPECT_TRUE(wristlink::parse_iso_hour(r.hour_start)) << r.hour_start;
        EXPECT_TRUE(r.via == "live" || r.via == "backlog");
        rows[r.hour_start] = r.steps;
    }
    for (int hour = 1; hour <= 10; ++hour) {
        char start[32];
        std::snprintf(start, sizeof start, "2026-06-01T%02d:00:00", hour - 1);
        ASSERT_TRUE(rows.count(start)) << start;
        EXPECT_EQ(rows[start], hour * 10);
    }
}

TEST(Sync, StopsByItselfAfterItsDuration)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    Program sync(
        WRISTLINK,
        {"sync", "--port", dir.file("port"), "--db", dir.file("w.sqlite"), "--duration", "0.3"}, -1,
        dir.file("out"), dir.file("err"));
    watch.send({3, 0, 0, 0, 0});
    const Bytes set = watch.receive(9, kAnswerMs);
    ASSERT_EQ(set.size(), 9u);
    EXPECT_EQ(set[1], 0); // the computer's own clock
    EXPECT_EQ(sync.wait(3000), 0);
    EXPECT_EQ(hex(watch.receive(1, kSilenceMs)), hex({2}));
}

// A record that could not be stored during the run is a failure of the run, even when later ones
// were stored: the exit status says so.
TEST(Sync, ARecordThatCouldNotBeStoredEndsTheRunWithStatusOne)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    const std::string db = dir.file("w.sqlite"), err = dir.file("err");
    Program sync(WRISTLINK, {"sync", "--port", dir.file("port"), "--db", db, "--set-time", "none"},
                 -1, dir.file("out"), err);
    watch.send({3, 0, 0, 0, 0});
    ASSERT_EQ(hex(watch.receive(1, kAnswerMs)), hex({3}));

    // Another program holds the database's write lock past wristlink's wait for it.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    watch.send({4, 1, 26, 12, 31, 23, 0x34, 0x12, 70});
    EXPECT_TRUE(wait_for_text(err, "could not store", 3 * kAnswerMs)) << read_file(err);
    EXPECT_EQ(hex(watch.receive(1, kSilenceMs)), "") << "not acknowledged";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The same hour by the backlog is stored now; the run still failed.
    watch.send({6, 1, 12, 31, 23, 70, 0x34, 0x12});
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({6}));
    sync.signal(SIGINT);
    EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({2}));
    EXPECT_EQ(sync.wait(kAnswerMs), 1) << read_file(err);
    EXPECT_EQ(wristlink::Database(db).hours().size(), 1u);
}

TEST(Sync, RefusesBadPortsAndDatabasesWithTheirExitStatus)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    const std::string text_db = dir.write("notes.sqlite", "not a database\n");
    const std::string plain = dir.write("plain.txt", "");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {"port is no serial device", {"--port", "/dev/null"}, 2, "not a serial device"},
        {"port is a plain file", {"--port", plain}, 2, "not a serial device"},
        {"port does not exist", {"--port", dir.file("rfcomm9")}, 2, "cannot open"},
        {"no port", {}, 2, "--port"},
        {"bad set-time",
         {"--port", dir.file("port"), "--set-time", "2026-02-30 10:00:00"},
         2,
         "--set-time"},
        {"bad duration", {"--port", dir.file("port"), "--duration", "soon"}, 2, "--duration"},
        {"not a wristlink database", {"--port", dir.file("port"), "--db", text_db}, 3, "refusing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"sync"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(args.begin(), args.end(), "--db") == args.end()) {
            args.insert(args.end(), {"--db", dir.file("w.sqlite")});
        }
        Program p(WRISTLINK, args, -1, dir.file("out"), dir.file("err"));
        EXPECT_EQ(p.wait(3000), c.status);
        EXPECT_NE(read_file(dir.file("err")).find(c.message), std::string::npos)
            << read_file(dir.file("err"));
    }
    EXPECT_EQ(read_file(text_db), "not a database\n");
    // A port refused for its path creates no database.
    Program typo(WRISTLINK, {"sync", "--port", plain, "--db", dir.file("new.sqlite")}, -1,
                 dir.file("out"), dir.file("err"));
    EXPECT_EQ(typo.wait(3000), 2);
    EXPECT_FALSE(std::ifstream(dir.file("new.sqlite")).good());
    // history and chart never create a database and refuse the same foreign file.
    Program h(WRISTLINK, {"history", "--db", dir.file("none.sqlite")}, -1, dir.file("out"),
              dir.file("err"));
    EXPECT_EQ(h.wait(3000), 3);
    EXPECT_FALSE(std::ifstream(dir.file("none.sqlite")).good());
    Program c(WRISTLINK,
              {"chart", "--day", "2026-05-21", "--db", text_db, "--out", dir.file("x.png")}, -1,
              dir.file("out"), dir.file("err"));
    EXPECT_EQ(c.wait(3000), 3);
    EXPECT_EQ(read_file(text_db), "not a database\n");
}

} // namespace
