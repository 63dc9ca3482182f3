// Which hour a record describes, and which year a backlog record belongs to.
#include "rules.h"

#include <gtest/gtest.h>

namespace {

using namespace wristlink;

struct HourlyCase {
    int year, month, day, hour;
    const char *start; // nullptr: not a date
    const char *why;   // part of the reason when not a date
};

TEST(HourlyRecord, StartsOneHourBeforeItsLabel)
{
    const HourlyCase cases[] = {
        {24, 6, 15, 12, "2024-06-15T11:00:00", ""},
        {24, 5, 22, 0, "2024-05-21T23:00:00", ""}, // the midnight record carries the new date
        {27, 1, 1, 0, "2026-12-31T23:00:00", ""},  // ... and the new year
        {24, 3, 1, 0, "2024-02-29T23:00:00", ""},  // leap year
        {25, 3, 1, 0, "2025-02-28T23:00:00", ""},
        {24, 0, 1, 5, nullptr, "month 0"},
        {24, 13, 1, 5, nullptr, "month 13"},
        {24, 1, 32, 5, nullptr, "day 32"},
        {24, 4, 31, 5, nullptr, "day 31"},
        {24, 1, 0, 5, nullptr, "day 0"},
        {24, 1, 1, 24, nullptr, "hour 24"},
        {25, 2, 29, 1, nullptr, "day 29"},
        {100, 1, 1, 1, nullptr, "year 100"},
        {0, 0, 0, 0, nullptr, "month 0"}, // all zeros
    };
    for (const auto &c : cases) {
        linkproto::HourlyFrame f;
        f.year = static_cast<uint8_t>(c.year);
        f.month = static_cast<uint8_t>(c.month);
        f.day = static_cast<uint8_t>(c.day);
        f.hour = static_cast<uint8_t>(c.hour);
        std::string why;
        const auto start = hourly_start(f, &why);
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day) + " " + std::to_string(c.hour));
        if (c.start) {
            ASSERT_TRUE(start) << why;
            EXPECT_EQ(iso_hour(*start), c.start);
        } else {
            EXPECT_FALSE(start);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

struct BacklogCase {
    int month, day, hour;
    const char *reference; // the watch's clock as last known
    const char *start;     // nullptr: skipped
};

TEST(BacklogRecord, TakesTheLatestYearNotAfterTheWatchClock)
{
    const BacklogCase cases[] = {
        {5, 21, 15, "2026-05-21 15:30:00", "2026-05-21T14:00:00"},
        {12, 31, 23, "2027-01-01 00:05:00", "2026-12-31T22:00:00"}, // last year's record
        {1, 1, 0, "2027-01-01 00:05:00", "2026-12-31T23:00:00"},
        // Made just after a clock estimate that lags the watch: within the day of slack.
        {1, 1, 0, "2026-12-31 23:59:50", "2026-12-31T23:00:00"},
        // The day of slack ends one day after the estimate.
        {1, 1, 23, "2026-12-31 23:59:50", "2027-01-01T22:00:00"},
        {1, 2, 0, "2026-12-31 23:59:50", "2026-01-01T23:00:00"},
        // Beyond the slack: a record of January seen in December is from this January.
        {1, 2, 5, "2026-12-31 23:00:00", "2026-01-02T04:00:00"},
        {2, 29, 1, "2027-03-01 12:00:00", "2024-02-29T00:00:00"}, // the last leap year
        {3, 1, 0, "2024-03-01 00:00:00", "2024-02-29T23:00:00"},
        {0, 0, 0, "2026-05-21 15:00:00", nullptr}, // an empty slot of the log
        {6, 31, 1, "2026-05-21 15:00:00", nullptr},
        {1, 1, 24, "2026-05-21 15:00:00", nullptr},
        {13, 1, 1, "2026-05-21 15:00:00", nullptr},
    };
    for (const auto &c : cases) {
        linkproto::Record r;
        r.month = static_cast<uint8_t>(c.month);
        r.day = static_cast<uint8_t>(c.day);
        r.hour = static_cast<uint8_t>(c.hour);
        const auto ref = parse_watch_time(c.reference);
        ASSERT_TRUE(ref);
        std::string why;
        const auto start = backlog_start(r, *ref, &why);
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + " " +
                     std::to_string(c.hour) + " against " + c.reference);
        if (c.start) {
            ASSERT_TRUE(start) << why;
            EXPECT_EQ(iso_hour(*start), c.start);
        } else {
            EXPECT_FALSE(start);
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(WatchClock, AdvancesWithTimeAndHourlyLabels)
{
    const auto t0 = WatchClock::Steady::time_point{} + std::chrono::hours(1000);
    WatchClock clock(*parse_watch_time("2026-05-21 09:59:00"), t0);
    auto text = [](const WatchTime &t) { return iso_hour({t.year, t.month, t.day, t.hour}); };
    EXPECT_EQ(to_seconds(clock.now(t0 + std::chrono::seconds(90))) -
                  to_seconds(*parse_watch_time("2026-05-21 09:59:00")),
              90);
    // A label later than the estimate (a watch running faster) moves it on ...
    clock.observe_label({2026, 5, 21, 12}, t0 + std::chrono::seconds(10));
    EXPECT_EQ(text(clock.now(t0 + std::chrono::seconds(10))), "2026-05-21T12:00:00");
    // ... an earlier one does not move it back.
    clock.observe_label({2026, 5, 21, 10}, t0 + std::chrono::seconds(20));
    EXPECT_EQ(text(clock.now(t0 + std::chrono::seconds(20))), "2026-05-21T12:00:00");
    clock.set(*parse_watch_time("2025-01-01 00:00:00"), t0 + std::chrono::seconds(30));
    EXPECT_EQ(text(clock.now(t0 + std::chrono::seconds(30))), "2025-01-01T00:00:00");
}

TEST(TimeTexts, ParseOnlyRealTimes)
{
    EXPECT_TRUE(parse_watch_time("2026-05-21 09:59:50"));
    EXPECT_TRUE(parse_watch_time("2024-02-29T23:59:59"));
    for (const char *bad : {"2025-02-29 10:00:00", "2026-05-21 24:00:00", "2026-05-21 10:60:00",
                            "1999-12-31 23:00:00", "2100-01-01 00:00:00", "2026-5-21 10:00:00",
                            "2026-05-21 10:00", "now", ""}) {
        EXPECT_FALSE(parse_watch_time(bad)) << bad;
    }
    const auto t = parse_watch_time("2026-12-31 23:59:50");
    const auto c = to_calendar(*t);
    EXPECT_EQ(c.year, 26);
    EXPECT_EQ(c.weekday, 4); // a Thursday
    EXPECT_EQ(iso_hour(*parse_iso_hour("2026-12-31T23:00:00")), "2026-12-31T23:00:00");
    EXPECT_FALSE(parse_iso_hour("2026-12-31T24:00:00"));
    EXPECT_FALSE(parse_day("2026-02-30"));
}

// The forms wristsim takes for its durations.
TEST(Rules, DurationsTakeWristsimsCompoundForms)
{
    const std::pair<const char *, double> good[] = {
        {"90", 90},           {"0.3", 0.3},    {"90s", 90},     {"5m", 300},
        {"5min", 300},        {"2h", 7200},    {"1h30m", 5400}, {"2d12h", 216000},
        {"1m30s500ms", 90.5}, {"250ms", 0.25}, {"0.5h", 1800},
    };
    for (const auto &[text, seconds] : good) {
        SCOPED_TRACE(text);
        const auto d = parse_duration(text);
        ASSERT_TRUE(d);
        EXPECT_DOUBLE_EQ(*d, seconds);
    }
    for (const char *bad :
         {"", "0", "0s", "soon", "30m1h", "1h1h", "1h30", "-5m", "5 m", "1.h2", ".", "5x", "1e3"}) {
        EXPECT_FALSE(parse_duration(bad)) << bad;
    }
}

} // namespace
