// The end-of-run report and the progress line, from summaries of a known shape.
#include "progress.h"
#include "report.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::ordered_json;
using wristsim::format_report;
using wristsim::RunFacts;

// A three-hour run: the phone away for two hours, their records came later from the log, one
// of them twice (its first acknowledgement was lost).
ordered_json morning()
{
    // The 16 o'clock record stands twice, so a count of records by "via" would give 3 from the
    // backlog, while the tests expect 2 distinct hours. The entries of hours_passed are empty
    // objects: their number alone has to give the "3 full hours".
    return ordered_json::parse(R"({
        "virtual_seconds": 10800.0, "halted": false, "halt_reason": "",
        "steps_true": 5400, "steps_counted": 5316,
        "heart_rate_true": 63.6, "heart_rate_shown": 66.2,
        "console_errors": 0, "console_first_error": "",
        "log": {"records_stored": 2, "records_pending": 0},
        "face": "cells", "samples_lost": {"pulse_sensor": 3, "accelerometer": 0},
        "display": {"screen": "home", "panel_bytes": 118299, "longest_block_ms": 27.25,
            "screens_visited": [
            {"t": 7.1, "screen": "home"}, {"t": 40.0, "screen": "status"},
            {"t": 52.0, "screen": "home"}]},
        "phone": {"records": [
            {"month": 5, "day": 21, "hour": 15, "via": "live"},
            {"month": 5, "day": 21, "hour": 16, "via": "backlog"},
            {"month": 5, "day": 21, "hour": 16, "via": "backlog"},
            {"month": 5, "day": 21, "hour": 17, "via": "backlog"}],
            "hours_passed": [{}, {}, {}], "hours_missing": []}})");
}

TEST(Report, TellsTheRunFromItsSummary)
{
    // The speed is virtual over host time, 10800 / 120 = 90. With paced_for left unset, no "paced"
    // line may appear, which the last check of this test confirms.
    RunFacts facts;
    facts.host_seconds = 120;
    facts.out_dir = "out";
    facts.outputs = {"console.txt", "screens/ (12 files)", "summary.json"};
    const std::string r = format_report(morning(), facts);
    // Each expected text is searched for on its own, so the order of the lines is not checked, but
    // the trailing newline pins where each one ends. The heart rates round to whole beats, 63.6 to
    // 64 and 66.2 to 66. 27.25 is exact in binary and lies halfway, so rounding to even prints
    // 27.2, not 27.3.
    for (const char *expected :
         {"wristsim: 3h00m00s of virtual time in 120.0 s of host time (90 times real time)\n",
          "  steps       walked 5400, counted 5316\n", "  heart rate  true 64 bpm, shown 66 bpm\n",
          "  records     3 full hours, 2 stored, 1 sent live, 2 from the backlog, 0 pending, 0 "
          "missing\n",
          "  screens     home -> status -> home\n",
          "  face        cells, 118299 panel bytes, longest pass 27.2 ms, samples lost: pulse 3, "
          "accelerometer 0\n",
          "  halted      no\n", "  console     no ERROR: lines\n",
          "  outputs     out/: console.txt, screens/ (12 files), summary.json\n"}) {
        EXPECT_NE(r.find(expected), std::string::npos) << expected << "in\n" << r;
    }
    EXPECT_EQ(r.find("paced"), std::string::npos) << r;
}

TEST(Report, HaltsErrorsAndAPeer)
{
    // morning() builds a new object on each call, so these changes don't reach the other tests.
    // The summary has no halt time of its own: the "at 0.25s" expected below agrees with
    // virtual_seconds.
    ordered_json s = morning();
    s["virtual_seconds"] = 0.25;
    s["halted"] = true;
    s["halt_reason"] = "Error_Handler in SystemClock_Config";
    s["console_errors"] = 2;
    s["console_first_error"] = "ERROR: PULSE SENSOR INIT FAILED (3)";
    // The outer braces are the array's list, the next pair an object and the inner pair its key
    // and value. The result is an array of one object, hence "1 missing".
    s["phone"]["hours_missing"] = ordered_json::array({{{"hour", 16}}});
    s["log"]["records_pending"] = 1;
    RunFacts facts;
    facts.paced_for = "a peer on the phone's pseudo-terminal";
    // The speed reached is 15 / 0.25 = 60 and the one requested is also 15 / 0.25 = 60, so the
    // short form with "(60 reached)" is due. The outputs stay empty, which must print "none"
    // rather than a bare colon.
    facts.paced = {15, 0.25, 15};
    facts.out_dir = "o";
    const std::string r = format_report(s, facts);
    for (const char *expected :
         {"  paced       for a peer on the phone's pseudo-terminal, at 60 times real time (60 "
          "reached)\n",
          "  halted      at 0.25s: Error_Handler in SystemClock_Config\n",
          "  console     2 ERROR: lines, the first: ERROR: PULSE SENSOR INIT FAILED (3)\n",
          "1 pending, 1 missing\n", "  outputs     o/: none\n"}) {
        EXPECT_NE(r.find(expected), std::string::npos) << expected << "in\n" << r;
    }
}

// The speed reached beside the one asked for, and a plain word when the host could not hold it.
TEST(Report, PacingSaysWhatSpeedWasReached)
{
    struct Case {
        const char *paced_for;
        wristsim::PacedFigures figures; // virtual s, host s, requested virtual s
        const char *line;
    };
    // In the first case 16860 / 100 = 168.6 prints as 169, but the shortfall comes from the
    // unrounded speed: 1 - 168.6 / 600 is 71.9 %, where 169 would give 71.8 %. The second is 280
    // of 300, 6.67 % short. The third reaches 59.5 / 60 = 0.992, and being 0.83 % short still
    // counts as holding the speed, so the tolerance lies between those two shortfalls.
    const Case cases[] = {
        {"a peer on the phone's pseudo-terminal",
         {600 * 28.1, 100, 600 * 100},
         "  paced       for a peer on the phone's pseudo-terminal, 169 times real time reached of "
         "600 requested: the requested speed could not be held (71.9 % short)\n"},
        {"a peer on the phone's pseudo-terminal",
         {2800, 10, 3000},
         "  paced       for a peer on the phone's pseudo-terminal, 280 times real time reached of "
         "300 requested: the requested speed could not be held (6.67 % short)\n"},
        {"the window",
         {59.5, 60, 60},
         "  paced       for the window, at 1 times real time (0.992 reached)\n"},
    };
    for (const Case &c : cases) {
        RunFacts facts;
        facts.paced_for = c.paced_for;
        facts.paced = c.figures;
        const std::string r = format_report(morning(), facts);
        EXPECT_NE(r.find(c.line), std::string::npos) << c.line << "in\n" << r;
        // The pace is kept for the peer, so the report must not word it as done by the peer.
        EXPECT_EQ(r.find("by a peer"), std::string::npos) << r;
    }
}

TEST(Report, ALongWalkThroughTheScreensIsShortened)
{
    ordered_json s = morning();
    ordered_json visits = ordered_json::array();
    // Even steps are "home" and odd ones "status", so 21 visits start and end at home with 20
    // changes between them. The report keeps the first seven names and the last one, with "..."
    // for those between.
    for (int i = 0; i < 21; i++) {
        visits.push_back({{"t", i}, {"screen", i % 2 ? "status" : "home"}});
    }
    s["display"]["screens_visited"] = visits;
    const std::string r = format_report(s, RunFacts{});
    EXPECT_NE(r.find("home -> status -> home -> status -> home -> status -> home -> ... -> home "
                     "(20 changes)\n"),
              std::string::npos)
        << r;
}

TEST(Report, VirtualTimes)
{
    // Seconds alone keep up to three decimals, and 59.9994 must not round up to a minute. After a
    // larger unit, minutes and seconds are padded to two digits. Hours are the largest unit: 93784
    // = 26 * 3600 + 3 * 60 + 4, so a run past a day shows 26h.
    const std::pair<double, const char *> cases[] = {
        {0, "0s"},        {42.5, "42.5s"},     {59.9994, "59.999s"}, {65, "1m05s"},
        {3599, "59m59s"}, {10800, "3h00m00s"}, {93784, "26h03m04s"},
    };
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(wristsim::format_virtual_time(seconds), text) << seconds;
    }
}

TEST(Progress, LineShowsReachedTotalSpeedAndTimeLeft)
{
    // An hour of three in 36 s of host time: 100 times real time, 72 s to go.
    EXPECT_EQ(wristsim::Progress::line(3600'000'000'000ULL, 10800'000'000'000ULL, 36.0),
              "1h00m00s of 3h00m00s (33 %), 100 times real time, 1m12s left");
    // Nothing reached means a speed of zero, from which no time left can be worked out, so both
    // parts are dropped.
    EXPECT_EQ(wristsim::Progress::line(0, 60'000'000'000ULL, 0.5), "0s of 1m00s (0 %)");
    // Paced: silent while the requested speed holds, plain when it does not.
    EXPECT_EQ(wristsim::Progress::line(600'000'000'000ULL, 1200'000'000'000ULL, 6.0, 100.0),
              "10m00s of 20m00s (50 %), 100 times real time, 6s left");
    // 600 s in 2 s is 300 times real time, half of the 600 requested. The time left uses the speed
    // reached, 600 / 300 = 2 s; the requested speed would promise 1 s.
    EXPECT_EQ(wristsim::Progress::line(600'000'000'000ULL, 1200'000'000'000ULL, 2.0, 600.0),
              "10m00s of 20m00s (50 %), 300 times real time of 600 requested (not held, 50 % "
              "short), 2s left");
    // 1 - 300 / 100000 is 99.7 %: the decimal stays, so that the shortfall doesn't round to a full
    // 100 %.
    EXPECT_EQ(wristsim::Progress::line(600'000'000'000ULL, 1200'000'000'000ULL, 2.0, 100000.0),
              "10m00s of 20m00s (50 %), 300 times real time of 100000 requested (not held, 99.7 "
              "% short), 2s left");
}

TEST(Progress, DrawsNothingWhenNotEnabled)
{
    char *text = nullptr;
    size_t size = 0;
    // The stream writes into a buffer it allocates itself. text and size are reliable only after a
    // flush or close, and the buffer is then the caller's to free.
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    {
        // The inner scope destroys the Progress before the stream is closed, so anything its
        // destructor wrote would be counted too.
        wristsim::Progress progress(out, 10'000'000'000ULL, false);
        for (uint64_t t = 0; t < 1'000'000; t++) {
            progress.update(t);
        }
    }
    std::fclose(out);
    EXPECT_EQ(size, 0u);
    std::free(text);
}

} // namespace
