// wristlink sync run as a program against a pseudo-terminal that plays the watch: the set-time
// frame on connect, the answer to every kind of frame, what is stored, a port that goes away and
// comes back, a pseudo-terminal that hangs up for good, a port in use, conflicting records, the
// status line, the stop, and the exit statuses of bad ports, databases and full files.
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
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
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
    EXPECT_EQ(rows[1].via, "live"); // the same record again by the backlog is a repeat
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
    // The link stands for an rfcomm device node, which stays at its name; its far end here is a
    // pseudo-terminal, which wristlink reopens only when told to.
    Program sync(WRISTLINK,
                 {"sync", "--port", port, "--db", dir.file("w.sqlite"), "--set-time",
                  "2026-05-21 09:00:00", "--reopen", "always"},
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
        {"sync", "--port", dir.file("port"), "--db", dir.file("w.sqlite"), "--duration", "0s300ms"},
        -1, dir.file("out"), dir.file("err"));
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
        {"units out of order",
         {"--port", dir.file("port"), "--duration", "30m1h"},
         2,
         "--duration"},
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
    // An empty file holds no records yet; history reads it and leaves it empty.
    const std::string empty = dir.write("empty.sqlite", "");
    Program e(WRISTLINK, {"history", "--db", empty}, -1, dir.file("out"), dir.file("err"));
    EXPECT_EQ(e.wait(3000), 0) << read_file(dir.file("err"));
    EXPECT_EQ(read_file(dir.file("out")), "(no records yet)\n");
    EXPECT_EQ(read_file(empty).size(), 0u); // not converted into a database
    // A day that is no date is named as such, not taken for a missing --day.
    Program bad_day(WRISTLINK,
                    {"chart", "--day", "2024-13-40", "--db", text_db, "--out", dir.file("x.png")},
                    -1, dir.file("out"), dir.file("err"));
    EXPECT_EQ(bad_day.wait(3000), 2);
    EXPECT_NE(read_file(dir.file("err")).find("2024-13-40 is not a valid date"), std::string::npos)
        << read_file(dir.file("err"));
}

// The watch's first frame, answered by the set-time frame.
void hear_the_watch(PtyWatch &watch)
{
    watch.send({3, 0, 0, 0, 0});
    ASSERT_EQ(watch.receive(9, kAnswerMs).size(), 9u);
}

TEST(Sync, WritesNothingBeforeTheWatchIsHeardNotEvenTheDisconnectNotice)
{
    ScratchDir dir;
    PtyWatch other(dir.file("port")); // whatever answers on the port is no watch
    const std::string err = dir.file("err");
    Program sync(WRISTLINK, {"sync", "--port", dir.file("port"), "--db", dir.file("w.sqlite")}, -1,
                 dir.file("out"), err);
    other.send({'$', ' ', 'l', 's', '\r', '\n'});
    EXPECT_TRUE(wait_for_text(err, "skipped", kAnswerMs)) << read_file(err);
    other.send({9, 9, 9});
    EXPECT_EQ(hex(other.receive(1, kSilenceMs)), "");
    sync.signal(SIGINT);
    EXPECT_EQ(sync.wait(kAnswerMs), 0) << read_file(err);
    EXPECT_EQ(hex(other.receive(1, kSilenceMs)), "");
}

// A pseudo-terminal's number goes to the next program that asks for one; opening the path again
// after a hang-up would store that program's output and write into its terminal.
TEST(Sync, APtyThatHangsUpEndsTheSyncAndIsNotOpenedAgain)
{
    ScratchDir dir;
    const std::string db = dir.file("w.sqlite"), err = dir.file("err");
    auto sim = std::make_unique<Pty>();
    const std::string path = sim->slave_path();
    Program sync(WRISTLINK,
                 {"sync", "--port", path, "--db", db, "--set-time", "2026-05-21 09:00:00"}, -1,
                 dir.file("out"), err);
    const auto send = [](Pty &p, const Bytes &b) {
        ASSERT_EQ(::write(p.master(), b.data(), b.size()), static_cast<ssize_t>(b.size()));
    };
    // What the far end got, up to `count` bytes or `ms`.
    const auto take = [](Pty &p, std::size_t count, int ms) {
        Bytes got;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
             got.size() < count && std::chrono::steady_clock::now() < end;) {
            uint8_t b[64];
            const ssize_t n = ::read(p.master(), b, sizeof b);
            if (n > 0) {
                got.insert(got.end(), b, b + n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    };
    send(*sim, {3, 0, 0, 0, 0});
    ASSERT_EQ(take(*sim, 9, kAnswerMs).size(), 9u); // the answer and the set-time frame
    send(*sim, {4, 1, 26, 5, 21, 10, 0, 0, 88});
    ASSERT_EQ(hex(take(*sim, 1, kAnswerMs)), hex({4}));
    sim.reset(); // the simulator ends

    // Another program is given the same number while wristlink would still be retrying, and
    // writes what looks like the watch's frames.
    std::unique_ptr<Pty> foreign;
    for (int i = 0; i < 200 && !foreign; ++i) {
        auto p = std::make_unique<Pty>();
        if (p->slave_path() == path) {
            foreign = std::move(p);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Bytes reached;
    for (int i = 0; foreign && i < 30; ++i) {
        send(*foreign, {3, 0, 0, 0, 50});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        send(*foreign, {4, 1, 26, 5, 21, 10, 0, 0, 50});
        const Bytes got = take(*foreign, 64, 30);
        reached.insert(reached.end(), got.begin(), got.end());
    }
    EXPECT_EQ(hex(reached), "") << "the program given the pty's number was answered";
    EXPECT_EQ(sync.wait(3000), 0) << read_file(err);
    EXPECT_NE(read_file(err).find("hung up"), std::string::npos) << read_file(err);
    EXPECT_NE(read_file(err).find("pseudo-terminal"), std::string::npos) << read_file(err);
    const wristlink::Database stored(db, wristlink::Database::Access::read);
    ASSERT_EQ(stored.hours().size(), 1u);
    EXPECT_EQ(stored.hours()[0].bpm, 88);
    EXPECT_TRUE(stored.conflicts().empty());
    if (!foreign) {
        std::printf("(no other program was given the pty's number; only the end was checked)\n");
    }
}

TEST(Sync, ASecondSyncOnAPortInUseIsRefusedNamingThePort)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("rfcomm0"));
    Program first(WRISTLINK, {"sync", "--port", dir.file("rfcomm0"), "--db", dir.file("a.sqlite")},
                  -1, dir.file("out1"), dir.file("err1"));
    hear_the_watch(watch);
    Program second(WRISTLINK, {"sync", "--port", dir.file("rfcomm0"), "--db", dir.file("b.sqlite")},
                   -1, dir.file("out2"), dir.file("err2"));
    EXPECT_EQ(second.wait(3000), 2);
    const std::string why = read_file(dir.file("err2"));
    EXPECT_NE(why.find(dir.file("rfcomm0") + " is in use"), std::string::npos) << why;
    // The first goes on answering the watch, alone.
    watch.send({3, 0, 1, 0, 70});
    EXPECT_EQ(hex(watch.receive(2, kSilenceMs)), hex({3}));
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(kAnswerMs), 0);
}

TEST(Sync, ADifferentRecordForAStoredHourIsKeptBesideItAndShownByHistory)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    Terminal terminal;
    const std::string db = dir.file("w.sqlite"), err = dir.file("err");
    Program sync(
        WRISTLINK,
        {"sync", "--port", dir.file("port"), "--db", db, "--set-time", "2026-05-21 10:30:00"},
        terminal.slave(), "", err);
    hear_the_watch(watch);
    const Bytes genuine{4, 1, 26, 5, 21, 10, 0, 0, 88}; // 09:00, 0 steps, 88 bpm
    const Bytes foreign{4, 1, 26, 5, 21, 10, 0, 0, 50}; // the same hour, 50 bpm
    const Bytes backlog{6, 1, 5, 21, 10, 88, 0, 0};     // the genuine one again by the log
    for (const Bytes &f : {genuine, genuine, backlog, foreign, foreign}) {
        watch.send(f);
        EXPECT_EQ(watch.receive(1, kAnswerMs).size(), 1u); // each is acknowledged
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    watch.send({4, 1, 26, 5, 21, 11, 0x10, 0, 70}); // 10:00, 16 steps
    EXPECT_EQ(watch.receive(1, kAnswerMs).size(), 1u);
    EXPECT_TRUE(wait_for_text(err, "kept beside it", kAnswerMs)) << read_file(err);
    EXPECT_TRUE(terminal.wait_for("2 hours stored, 1 conflict |", kAnswerMs)) << terminal.text();
    sync.signal(SIGINT);
    EXPECT_EQ(sync.wait(kAnswerMs), 0) << read_file(err);

    Program table(WRISTLINK, {"history", "--db", db}, -1, dir.file("table"), dir.file("herr"));
    ASSERT_EQ(table.wait(3000), 0) << read_file(dir.file("herr"));
    const std::string t = read_file(dir.file("table"));
    EXPECT_NE(t.find("2026-05-21 09:00       0    88  live  !"), std::string::npos) << t;
    EXPECT_NE(t.find("  ! conflicting        0    50  live  received "), std::string::npos) << t;
    EXPECT_NE(t.find("1 hour has a conflicting record"), std::string::npos) << t;
    Program json(WRISTLINK, {"history", "--db", db, "--format", "json"}, -1, dir.file("json"),
                 dir.file("herr"));
    ASSERT_EQ(json.wait(3000), 0);
    const auto j = nlohmann::json::parse(read_file(dir.file("json")));
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["bpm"], 88);
    ASSERT_EQ(j[0]["conflicts"].size(), 1u);
    EXPECT_EQ(j[0]["conflicts"][0]["bpm"], 50);
    EXPECT_EQ(j[0]["conflicts"][0]["via"], "live");
    EXPECT_TRUE(j[1]["conflicts"].empty());
}

// A live frame carries the hour's steps, or the day's when a step pass of the watch came between
// its link check and the send. The status line's "today" never adds the day's count to the
// stored hours it already holds.
TEST(Sync, TodayOnTheStatusLineNeverCountsTheDayTwice)
{
    ScratchDir dir;
    PtyWatch watch(dir.file("port"));
    Terminal terminal;
    Program sync(WRISTLINK,
                 {"sync", "--port", dir.file("port"), "--db", dir.file("w.sqlite"), "--set-time",
                  "2026-05-21 10:00:30"},
                 terminal.slave(), "", dir.file("err"));
    hear_the_watch(watch);
    watch.send({4, 1, 26, 5, 21, 10, 0xe8, 0x03, 80}); // 09:00-10:00: 1000 steps
    ASSERT_EQ(watch.receive(1, kAnswerMs).size(), 1u);
    struct Live {
        uint16_t steps;
        const char *today;
    };
    const Live frames[] = {
        {20, "today 1020 steps"},   // the hour's 20
        {1025, "today 1025 steps"}, // the day's count: 1000 stored and 25 this hour
        {30, "today 1030 steps"},   // the hour's again
        {40, "today 1040 steps"},
    };
    for (const Live &f : frames) {
        SCOPED_TRACE(f.today);
        watch.send(
            {3, 0, static_cast<uint8_t>(f.steps & 0xff), static_cast<uint8_t>(f.steps >> 8), 75});
        EXPECT_EQ(hex(watch.receive(1, kAnswerMs)), hex({3}));
        // The line is redrawn within a fraction of a second; the latest drawing is looked at.
        const auto latest = [&] {
            const std::string &t = terminal.text();
            const auto at = t.rfind("today");
            return at == std::string::npos ? std::string() : t.substr(at);
        };
        for (int i = 0; i < kAnswerMs / 10 && latest().rfind(f.today, 0) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(latest().rfind(f.today, 0), 0u) << terminal.text();
        EXPECT_EQ(terminal.text().find("today 2025"), std::string::npos) << terminal.text();
    }
    sync.signal(SIGINT);
    EXPECT_EQ(sync.wait(kAnswerMs), 0);
}

// A file size limit (ulimit -f) makes a write fail instead of killing the program: the record is
// not acknowledged, so the watch keeps it, and the message says why.
TEST(Sync, AFileSizeLimitIsAFullDiskNotADeath)
{
    ScratchDir dir;
    const std::string db = dir.file("w.sqlite"), err = dir.file("err");
    {
        wristlink::Database create(db);
    }
    PtyWatch watch(dir.file("port"));
    // Enough for the shared-memory index (32 KiB) and a few records in the write-ahead log.
    Program sync("/usr/bin/prlimit",
                 {"--fsize=32768", WRISTLINK, "sync", "--port", dir.file("port"), "--db", db,
                  "--set-time", "2026-05-21 10:00:30"},
                 -1, dir.file("out"), err);
    hear_the_watch(watch);
    // Each record is answered, or reported as not stored.
    const auto not_stored = [&] {
        const std::string text = read_file(err);
        int n = 0;
        for (auto at = text.find("could not store"); at != std::string::npos;
             at = text.find("could not store", at + 1)) {
            ++n;
        }
        return n;
    };
    int acknowledged = 0, refused = 0;
    for (int hour = 1; hour <= 12; ++hour) {
        watch.send(
            {4, 1, 26, 5, 21, static_cast<uint8_t>(hour), static_cast<uint8_t>(hour), 0, 70});
        for (int i = 0; i < kAnswerMs / 10; ++i) {
            if (!watch.receive(1, 10).empty()) {
                ++acknowledged;
                break;
            }
            if (not_stored() > refused) {
                ++refused;
                break;
            }
        }
    }
    EXPECT_EQ(acknowledged + refused, 12);
    EXPECT_GT(acknowledged, 0);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(wait_for_text(err, "file size limit", kAnswerMs)) << read_file(err);
    EXPECT_NE(read_file(err).find("not acknowledged, the watch keeps it"), std::string::npos);
    sync.signal(SIGINT);
    EXPECT_EQ(sync.wait(kAnswerMs), 1) << read_file(err); // alive until told, and a failed run
    const wristlink::Database stored(db, wristlink::Database::Access::read);
    EXPECT_EQ(stored.count(), acknowledged);
}

// A filesystem mounted read-only, in a mount namespace of the test's own.
TEST(Sync, ADatabaseOnAReadOnlyFilesystemIsNamedAsSuchAndStillReadable)
{
    ScratchDir dir;
    const std::string src = dir.file("src.sqlite"), mnt = dir.file("ro");
    {
        wristlink::Database db(src);
        db.store({"2026-05-21T09:00:00", 321, 70, "live", "x"});
    }
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    PtyWatch watch(dir.file("port"));
    const std::string script =
        "mount -t tmpfs none '" + mnt + "' || exit 99; cp '" + src + "' '" + mnt +
        "/w.sqlite' && mount -o remount,ro '" + mnt + "' || exit 99; '" + WRISTLINK +
        "' sync --port '" + dir.file("port") + "' --db '" + mnt + "/w.sqlite'; echo sync $?; '" +
        WRISTLINK + "' history --db '" + mnt + "/w.sqlite'; echo history $?; ls '" + mnt + "'";
    Program p("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", script}, -1, dir.file("out"),
              dir.file("err"));
    const int status = p.wait(10000);
    if (status == 99 || status == 1) {
        GTEST_SKIP() << "no mount namespace here: " << read_file(dir.file("err"));
    }
    const std::string out = read_file(dir.file("out")), why = read_file(dir.file("err"));
    EXPECT_NE(out.find("sync 3"), std::string::npos) << out;
    EXPECT_NE(why.find("read-only"), std::string::npos) << why;
    EXPECT_EQ(why.find("not a readable SQLite database"), std::string::npos) << why;
    EXPECT_NE(out.find("2026-05-21 09:00     321    70  live"), std::string::npos) << out << why;
    EXPECT_NE(out.find("history 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("-wal"), std::string::npos) << out;
}

} // namespace
