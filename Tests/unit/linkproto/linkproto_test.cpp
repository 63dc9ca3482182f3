// The phone's frame codec, stream splitter and record date rules.
#include "linkproto.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace linkproto;

namespace {

using Bytes = std::vector<uint8_t>;

CalendarTime cal(int y, int mo, int d, int wd, int h, int mi, int s)
{
    CalendarTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.weekday = wd;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

} // namespace

TEST(LinkprotoSetTime, EncodesThePlainFieldsAfterTheType)
{
    auto frame = encode_set_time(cal(24, 6, 15, 6, 9, 30, 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(frame->begin(), frame->end()), (Bytes{0, 24, 6, 15, 6, 9, 30, 0}));
    auto last = encode_set_time(cal(99, 12, 31, 7, 23, 59, 59));
    ASSERT_TRUE(last);
    EXPECT_EQ(Bytes(last->begin(), last->end()), (Bytes{0, 99, 12, 31, 7, 23, 59, 59}));
}

TEST(LinkprotoSetTime, RefusesEveryFieldOutOfRange)
{
    struct Case {
        CalendarTime t;
        bool valid;
        const char *what;
    };
    const Case cases[] = {
        {cal(0, 1, 1, 1, 0, 0, 0), true, "first of the century"},
        {cal(24, 2, 29, 4, 12, 0, 0), true, "29 February of a leap year"},
        {cal(23, 2, 29, 3, 12, 0, 0), false, "29 February of a common year"},
        {cal(0, 2, 29, 2, 12, 0, 0), true, "29 February of year 0"},
        {cal(24, 4, 31, 1, 0, 0, 0), false, "31 April"},
        {cal(24, 4, 30, 1, 0, 0, 0), true, "30 April"},
        {cal(100, 1, 1, 1, 0, 0, 0), false, "year 100"},
        {cal(-1, 1, 1, 1, 0, 0, 0), false, "negative year"},
        {cal(24, 0, 1, 1, 0, 0, 0), false, "month 0"},
        {cal(24, 13, 1, 1, 0, 0, 0), false, "month 13"},
        {cal(24, 1, 0, 1, 0, 0, 0), false, "day 0"},
        {cal(24, 1, 32, 1, 0, 0, 0), false, "day 32"},
        {cal(24, 1, 1, 0, 0, 0, 0), false, "weekday 0"},
        {cal(24, 1, 1, 8, 0, 0, 0), false, "weekday 8"},
        {cal(24, 1, 1, 1, 24, 0, 0), false, "hour 24"},
        {cal(24, 1, 1, 1, 0, 60, 0), false, "minute 60"},
        {cal(24, 1, 1, 1, 0, 0, 60), false, "second 60"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode_set_time(c.t).has_value(), c.valid) << c.what;
        EXPECT_EQ(calendar_error(c.t).empty(), c.valid) << c.what << ": " << calendar_error(c.t);
    }
}

TEST(LinkprotoSetTime, ParsesAndFormatsTheScenarioText)
{
    auto t = parse_calendar("24-06-15 09:30:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, cal(24, 6, 15, 6, 9, 30, 0)); // weekday from the date: a Saturday
    EXPECT_EQ(format_calendar(*t), "24-06-15 09:30:00");
    auto given = parse_calendar("24-05-21 14:40:20", 1);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->weekday, 1);
    for (const char *bad :
         {"24-06-15 9:30:00", "24-06-15 09:30:00x", "24/06/15 09:30:00", "24-02-30 09:30:00",
          "24-06-15 24:00:00", "", "aa-06-15 09:30:00", "24-06-15 09:30:-1"}) {
        EXPECT_FALSE(parse_calendar(bad)) << bad;
    }
    EXPECT_FALSE(parse_calendar("24-06-15 09:30:00", 8));
}

TEST(LinkprotoSetTime, WeekdayOfDates)
{
    struct Case {
        int y, m, d, weekday;
    };
    const Case cases[] = {{0, 1, 1, 6},   {24, 2, 29, 4},  {24, 3, 1, 5},  {24, 5, 21, 2},
                          {24, 6, 15, 6}, {99, 12, 31, 4}, {26, 12, 31, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(weekday_of(c.y, c.m, c.d), c.weekday) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(LinkprotoPhoneFrames, AcknowledgementsRepeatTheFrameType)
{
    EXPECT_EQ(encode_ack(MsgType::live), 3);
    EXPECT_EQ(encode_ack(MsgType::hourly), 4);
    EXPECT_EQ(encode_ack(MsgType::backlog), 6);
    for (MsgType other : {MsgType::set_time, MsgType::connect, MsgType::disconnect,
                          MsgType::watch_disconnect, MsgType::module_reply}) {
        EXPECT_FALSE(encode_ack(other)) << static_cast<int>(other);
    }
    EXPECT_EQ(encode_disconnect(), 2);
    EXPECT_EQ(encode_connect(), 1);
}

TEST(LinkprotoPhoneFrames, DecodesWhatTheWatchWouldUse)
{
    Bytes good{0, 24, 6, 15, 6, 9, 30, 0, 0xAA}; // trailing bytes are ignored
    auto f = decode_phone_frame(good.data(), good.size());
    ASSERT_TRUE(f && f->time);
    EXPECT_TRUE(f->time_valid);
    EXPECT_EQ(*f->time, cal(24, 6, 15, 6, 9, 30, 0));

    Bytes short_frame{0, 24, 6, 15, 6, 9, 30};
    f = decode_phone_frame(short_frame.data(), short_frame.size());
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->time);
    EXPECT_FALSE(f->time_valid);

    Bytes out_of_range{0, 24, 13, 15, 6, 9, 30, 0};
    f = decode_phone_frame(out_of_range.data(), out_of_range.size());
    ASSERT_TRUE(f && f->time);
    EXPECT_FALSE(f->time_valid);

    Bytes ack{6};
    f = decode_phone_frame(ack.data(), ack.size());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 6);
    EXPECT_FALSE(decode_phone_frame(ack.data(), 0));
    Bytes too_long(65, 3);
    EXPECT_FALSE(decode_phone_frame(too_long.data(), too_long.size()));
}

TEST(LinkprotoWatchFrames, DecodesEachLayout)
{
    auto live = decode_watch_frame(Bytes{3, 0, 0x34, 0x12, 72});
    ASSERT_TRUE(live);
    ASSERT_EQ(type_of(*live), MsgType::live);
    EXPECT_EQ(std::get<LiveFrame>(*live).steps, 0x1234);
    EXPECT_EQ(std::get<LiveFrame>(*live).bpm, 72);

    auto hourly = decode_watch_frame(Bytes{4, 1, 24, 5, 21, 15, 0xE8, 0x03, 81});
    ASSERT_TRUE(hourly);
    ASSERT_EQ(type_of(*hourly), MsgType::hourly);
    const auto &h = std::get<HourlyFrame>(*hourly);
    EXPECT_EQ(h.year, 24);
    EXPECT_EQ(h.month, 5);
    EXPECT_EQ(h.day, 21);
    EXPECT_EQ(h.hour, 15);
    EXPECT_EQ(h.steps, 1000);
    EXPECT_EQ(h.bpm, 81);

    auto one = decode_watch_frame(Bytes{6, 1, 5, 21, 15, 81, 0x34, 0x12});
    ASSERT_TRUE(one);
    ASSERT_EQ(type_of(*one), MsgType::backlog);
    const auto &b = std::get<BacklogFrame>(*one);
    ASSERT_TRUE(b.record);
    EXPECT_EQ(*b.record, (Record{5, 21, 15, 81, 0x1234}));

    auto empty = decode_watch_frame(Bytes{6, 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<BacklogFrame>(*empty).count, 0);
    EXPECT_FALSE(std::get<BacklogFrame>(*empty).record);
}

TEST(LinkprotoWatchFrames, RefusesWrongLengthsCountsAndTypes)
{
    const Bytes bad[] = {
        {},
        {3, 0, 1, 0},                      // live, one byte short
        {3, 0, 1, 0, 72, 0},               // live, one byte long
        {4, 1, 24, 5, 21, 15, 0, 0},       // hourly, short
        {4, 2, 24, 5, 21, 15, 0, 0, 0},    // hourly carries exactly one record
        {6},                               // backlog without its count
        {6, 1, 5, 21, 15, 81, 0x34},       // backlog record cut short
        {6, 0, 0},                         // empty backlog with a trailing byte
        {6, 2, 5, 21, 15, 81, 0x34, 0x12}, // at most one record
        {0, 24, 6, 15, 6, 9, 30, 0},       // phone frame
        {79, 75, 13, 10},                  // module reply
    };
    for (const auto &bytes : bad) {
        EXPECT_FALSE(decode_watch_frame(bytes)) << bytes.size() << " bytes";
    }
}

TEST(LinkprotoWatchFrames, EncodingRoundTrips)
{
    const WatchFrame frames[] = {
        LiveFrame{0, 65535, 255},
        HourlyFrame{1, 99, 12, 31, 23, 0xBEEF, 0},
        BacklogFrame{1, Record{2, 29, 0, 60, 7}},
        BacklogFrame{0, std::nullopt},
    };
    for (const auto &frame : frames) {
        auto bytes = encode_watch_frame(frame);
        auto back = decode_watch_frame(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(encode_watch_frame(*back), bytes);
    }
    EXPECT_EQ(encode_record(Record{5, 21, 15, 81, 0x1234}),
              (std::array<uint8_t, 6>{5, 21, 15, 81, 0x34, 0x12}));
}

namespace {

// Feeds the bytes one at a time, calling idle() after the byte counts in `idle_after` and at the
// end, and collects the chunks as (garbage, bytes).
std::vector<std::pair<bool, Bytes>> split(const Bytes &stream, std::vector<size_t> idle_after = {})
{
    StreamSplitter splitter;
    std::vector<std::pair<bool, Bytes>> out;
    for (size_t i = 0; i < stream.size(); ++i) {
        splitter.feed(stream[i]);
        for (size_t at : idle_after) {
            if (at == i + 1) {
                splitter.idle();
            }
        }
        while (auto chunk = splitter.next()) {
            out.emplace_back(chunk->garbage, chunk->bytes);
        }
    }
    splitter.idle();
    while (auto chunk = splitter.next()) {
        out.emplace_back(chunk->garbage, chunk->bytes);
    }
    return out;
}

} // namespace

TEST(LinkprotoSplitter, CutsBackToBackFramesByTheirLengths)
{
    Bytes stream{3, 0, 10, 0, 70, 4, 1, 24, 5, 21, 15, 10, 0, 70, 6, 0, 6, 1, 5, 21, 15, 70, 10, 0};
    auto chunks = split(stream);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], std::make_pair(false, Bytes{3, 0, 10, 0, 70}));
    EXPECT_EQ(chunks[1], std::make_pair(false, Bytes{4, 1, 24, 5, 21, 15, 10, 0, 70}));
    EXPECT_EQ(chunks[2], std::make_pair(false, Bytes{6, 0}));
    EXPECT_EQ(chunks[3], std::make_pair(false, Bytes{6, 1, 5, 21, 15, 70, 10, 0}));
}

TEST(LinkprotoSplitter, SetsAsideBytesThatCannotStartAFrame)
{
    struct Case {
        const char *what;
        Bytes stream;
        std::vector<size_t> idle_after;
        std::vector<std::pair<bool, Bytes>> expect;
    };
    const Case cases[] = {
        {"noise before a frame",
         {0xFF, 0x00, 3, 0, 1, 0, 2},
         {},
         {{true, {0xFF, 0x00}}, {false, {3, 0, 1, 0, 2}}}},
        {"hourly with a bad count",
         {4, 7, 3, 0, 1, 0, 2},
         {},
         {{true, {4, 7}}, {false, {3, 0, 1, 0, 2}}}},
        {"backlog with two records", {6, 2, 6, 0}, {}, {{true, {6, 2}}, {false, {6, 0}}}},
        {"a frame cut short by a pause",
         {3, 0, 1, 4, 1, 24, 5, 21, 15, 0, 0, 9},
         {3},
         {{true, {3, 0, 1}}, {false, {4, 1, 24, 5, 21, 15, 0, 0, 9}}}},
        {"a partial frame at the end", {6, 1, 5}, {}, {{true, {6, 1, 5}}}},
        {"noise between frames",
         {6, 0, 0x55, 0x66, 6, 0},
         {},
         {{false, {6, 0}}, {true, {0x55, 0x66}}, {false, {6, 0}}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(split(c.stream, c.idle_after), c.expect) << c.what;
    }
}

TEST(LinkprotoSplitter, HoldsAPartialFrameAcrossFeeds)
{
    StreamSplitter splitter;
    Bytes head{4, 1, 24, 5};
    Bytes tail{21, 15, 0, 0, 9};
    splitter.feed(head.data(), head.size());
    EXPECT_FALSE(splitter.next());
    EXPECT_EQ(splitter.held(), 4u);
    splitter.feed(tail.data(), tail.size());
    auto chunk = splitter.next();
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->garbage);
    EXPECT_EQ(chunk->bytes.size(), 9u);
    EXPECT_EQ(splitter.held(), 0u);
}

TEST(LinkprotoDates, HoursStepAcrossDaysMonthsAndYears)
{
    struct Case {
        DateHour t, previous;
    };
    const Case cases[] = {
        {{2024, 5, 22, 0}, {2024, 5, 21, 23}}, {{2024, 3, 1, 0}, {2024, 2, 29, 23}},
        {{2023, 3, 1, 0}, {2023, 2, 28, 23}},  {{2025, 1, 1, 0}, {2024, 12, 31, 23}},
        {{2024, 5, 1, 0}, {2024, 4, 30, 23}},  {{2024, 5, 21, 15}, {2024, 5, 21, 14}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(previous_hour(c.t), c.previous) << format_date_hour(c.t);
        EXPECT_EQ(next_hour(c.previous), c.t) << format_date_hour(c.previous);
    }
    // The record labelled midnight describes the last hour of the day before.
    EXPECT_EQ(period_start({2024, 5, 22, 0}), (DateHour{2024, 5, 21, 23}));
    EXPECT_EQ(format_date_hour({2024, 5, 21, 9}), "2024-05-21 09:00");
}

TEST(LinkprotoDates, ValidRecordDates)
{
    struct Case {
        int month, day, hour;
        std::optional<int> year;
        bool valid;
    };
    const Case cases[] = {
        {1, 1, 0, {}, true},    {12, 31, 23, {}, true},  {2, 29, 5, {}, true},
        {2, 29, 5, 2024, true}, {2, 29, 5, 2023, false}, {2, 30, 5, {}, false},
        {0, 1, 0, {}, false},   {13, 1, 0, {}, false},   {6, 31, 0, {}, false},
        {6, 0, 0, {}, false},   {6, 30, 24, {}, false},  {6, 30, -1, {}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(valid_record_date(c.month, c.day, c.hour, c.year), c.valid)
            << c.month << "/" << c.day << " " << c.hour << " year " << c.year.value_or(-1);
    }
}

TEST(LinkprotoDates, InfersTheLatestYearNotAfterTheReference)
{
    struct Case {
        int month, day, hour;
        DateHour reference;
        std::optional<int> year;
    };
    const Case cases[] = {
        {12, 31, 23, {2025, 1, 1, 0}, 2024}, // last hour of the old year, read after midnight
        {1, 1, 0, {2025, 1, 1, 0}, 2025},    // labelled at the reference's own hour
        {1, 1, 1, {2025, 1, 1, 0}, 2024},    // an hour later would lie after the reference
        {5, 21, 15, {2024, 5, 21, 16}, 2024},
        {5, 22, 15, {2024, 5, 21, 16}, 2023},
        {2, 29, 10, {2025, 1, 1, 0}, 2024},
        {2, 29, 10, {2024, 2, 28, 0}, 2020}, // back to the previous leap year
        {2, 30, 10, {2024, 6, 1, 0}, std::nullopt},
        {13, 1, 10, {2024, 6, 1, 0}, std::nullopt},
        {6, 1, 24, {2024, 6, 1, 0}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(infer_year(c.month, c.day, c.hour, c.reference), c.year)
            << c.month << "/" << c.day << " " << c.hour << " before "
            << format_date_hour(c.reference);
    }
}
