// The phone's rules for the watch's hourly records: which hour a record describes, the year of a
// backlog record, and the watch's clock as the phone last knew it.
//
// Labels. The watch makes an hourly record at the full hour H and labels it with hour H and the
// date of that moment; the record describes the hour that ended at H. The row's `hour_start` is
// therefore the label minus one hour: the record labelled 22 May 00 is 21 May 23:00-24:00.
//
// Years. Hourly frames carry a two-digit year (20YY). Backlog records carry none: their year is the
// latest year in which the label is not later than the watch's clock as last known plus one day
// (kYearSlackHours). The watch's clock as last known is the later of the time wristlink last set
// (advanced by the time since) and the label of the latest hourly frame. The day of slack lets a
// clock that runs ahead of that estimate (a fast watch, or the simulated watch paced faster than
// real time) still put a record made a moment ago into the current year. The watch's log holds 168
// records, a week of hours; only a record kept across a power-off of almost a year, dated within a
// day after the watch's present date, would be put a year too late.
#pragma once

#include "linkproto.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace wristlink {

using linkproto::DateHour;

constexpr int kYearSlackHours = 24;

// A calendar instant of the watch with a four-digit year, to the second. The watch keeps wall-clock
// time with no zone, so instants are counted as if they were UTC (no daylight-saving jumps).
struct WatchTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// Seconds since 1970-01-01 00:00:00 of the wall-clock fields, and back.
int64_t to_seconds(const WatchTime &t);
WatchTime from_seconds(int64_t s);
WatchTime from_date_hour(const DateHour &h);
// 1 = Monday .. 7 = Sunday.
int weekday(const WatchTime &t);

// Parses "YYYY-MM-DD HH:MM:SS" (also with a 'T'), years 2000-2099; nullopt when malformed or out of
// range.
std::optional<WatchTime> parse_watch_time(const std::string &text);
// The computer's local wall clock at `when`.
WatchTime local_time(std::time_t when);
// The set-time calendar value for `t` (two-digit year, weekday computed).
linkproto::CalendarTime to_calendar(const WatchTime &t);

// "YYYY-MM-DDTHH:00:00": the text form of a full hour in the database.
std::string iso_hour(const DateHour &h);
// Parses the database form back; nullopt when it is not one.
std::optional<DateHour> parse_iso_hour(const std::string &text);
// The computer's local time at `when` as ISO 8601 with its UTC offset, e.g.
// "2026-05-21T14:03:07+02:00".
std::string iso_local_now(std::time_t when);
// Parses "YYYY-MM-DD"; nullopt when malformed or not a date.
std::optional<DateHour> parse_day(const std::string &text);

// A positive duration in seconds, in the forms wristsim takes: a plain number of seconds, or
// numbers each followed by a unit (d, h, m or min, s, ms), the units largest first and each at most
// once: "90", "90s", "5m", "1h30m", "2d12h", "1m30s500ms", "0.5h". nullopt when malformed or zero.
std::optional<double> parse_duration(const std::string &text);

// Why a label month/day/hour is not a date (with `year`, the leap rule applies), or empty.
std::string label_error(int month, int day, int hour, std::optional<int> year = std::nullopt);

// The start of the hour an hourly frame's record describes, or nullopt with `why` set.
std::optional<DateHour> hourly_start(const linkproto::HourlyFrame &f, std::string *why);
// The start of the hour a backlog record describes, its year inferred against `reference` (the
// watch's clock as last known), or nullopt with `why` set.
std::optional<DateHour> backlog_start(const linkproto::Record &r, const WatchTime &reference,
                                      std::string *why);

// The watch's clock as the phone last knew it: the time sent in the last set-time frame advanced
// by the steady clock since, or the latest hourly label seen if that is later.
class WatchClock {
  public:
    using Steady = std::chrono::steady_clock;
    explicit WatchClock(const WatchTime &initial, Steady::time_point at = Steady::now())
        : base_(to_seconds(initial)), base_at_(at)
    {
    }
    void set(const WatchTime &t, Steady::time_point at = Steady::now());
    void observe_label(const DateHour &label, Steady::time_point at = Steady::now());
    WatchTime now(Steady::time_point at = Steady::now()) const;

  private:
    int64_t base_;
    Steady::time_point base_at_;
};

} // namespace wristlink
