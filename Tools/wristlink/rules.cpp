/*
 * Turns the watch's labels, wall-clock times and text forms into one another and works out which
 * hour a record stands for. Date arithmetic goes through to_seconds and from_seconds, which count
 * wall-clock fields as UTC. Dates read from text or from the watch pass label_error first;
 * hourly_start and backlog_start then shift the checked label to the start of its hour, the second
 * after inferring a year from a reference time. WatchClock can supply that reference: it keeps a
 * pair of a watch time and the steady-clock instant it belongs to, and works out the present time
 * from both.
 */
#include "rules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace wristlink {

namespace {

constexpr int kFirstYear = 2000, kLastYear = 2099; // the watch counts years of this century
constexpr int64_t kSecondsPerHour = 3600;

// A position past the end counts as no digit. The plain range test takes neither signs nor spaces,
// which sscanf would let through in a number field.
bool all_digits(const std::string &text, std::initializer_list<std::size_t> positions)
{
    for (std::size_t i : positions) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

int64_t to_seconds(const WatchTime &t)
{
    // std::tm counts years from 1900 and months from 0, so May 2026 becomes 126 and 4. timegm
    // reads the fields as UTC whatever the computer's zone, and rolls fields that are out of range
    // over into the next unit instead of failing.
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm));
}

WatchTime from_seconds(int64_t s)
{
    const auto when = static_cast<std::time_t>(s);
    std::tm tm{};
    gmtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

WatchTime from_date_hour(const DateHour &h)
{
    return {h.year, h.month, h.day, h.hour, 0, 0};
}

int weekday(const WatchTime &t)
{
    return linkproto::weekday_of(t.year % 100, t.month, t.day);
}

std::optional<WatchTime> parse_watch_time(const std::string &text)
{
    // The length is tested first, so the fixed positions read after it exist. Trailing text fails
    // the same test.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':' ||
        !all_digits(text, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})) {
        return std::nullopt;
    }
    WatchTime t;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second) != 6) {
        return std::nullopt;
    }
    // label_error covers month, day and hour only, so minutes and seconds need their own limits
    // here. Second 60 is refused.
    if (t.year < kFirstYear || t.year > kLastYear ||
        !label_error(t.month, t.day, t.hour, t.year).empty() || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

WatchTime local_time(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    // A leap second reads as 60; the watch has no such second.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec};
}

linkproto::CalendarTime to_calendar(const WatchTime &t)
{
    linkproto::CalendarTime c;
    c.year = t.year % 100;
    c.month = t.month;
    c.day = t.day;
    c.weekday = weekday(t);
    c.hour = t.hour;
    c.minute = t.minute;
    c.second = t.second;
    return c;
}

std::string iso_hour(const DateHour &h)
{
    char text[32];
    // Fixed width and leading zeros make these texts sort in time order when compared as plain
    // strings.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:00:00", h.year, h.month, h.day, h.hour);
    return text;
}

std::optional<DateHour> parse_iso_hour(const std::string &text)
{
    // Only full hours are accepted: in "2026-05-21T23:00:00" the ":00:00" at position 13 must
    // match exactly, the first ten characters go to parse_day, and positions 11 and 12 give 23.
    if (text.size() != 19 || text.compare(13, 6, ":00:00") != 0 || text[10] != 'T') {
        return std::nullopt;
    }
    auto day = parse_day(text.substr(0, 10));
    if (!day || !all_digits(text, {11, 12})) {
        return std::nullopt;
    }
    day->hour = (text[11] - '0') * 10 + (text[12] - '0');
    if (day->hour > 23) {
        return std::nullopt;
    }
    return day;
}

std::string iso_local_now(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = text;
    // %z gives +hhmm; ISO 8601's extended form wants +hh:mm.
    if (s.size() >= 5) {
        s.insert(s.size() - 2, ":");
    }
    return s;
}

std::optional<DateHour> parse_day(const std::string &text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !all_digits(text, {0, 1, 2, 3, 5, 6, 8, 9})) {
        return std::nullopt;
    }
    DateHour d;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day) != 3 ||
        !label_error(d.month, d.day, 0, d.year).empty()) {
        return std::nullopt;
    }
    return d;
}

// Month and hour are ruled out first, so whatever valid_record_date still rejects can be blamed on
// the day: month 4, day 31 gives "day 31 does not exist in month 4".
std::string label_error(int month, int day, int hour, std::optional<int> year)
{
    if (month < 1 || month > 12) {
        return "month " + std::to_string(month) + " is not 1-12";
    }
    if (hour < 0 || hour > 23) {
        return "hour " + std::to_string(hour) + " is not 0-23";
    }
    if (!linkproto::valid_record_date(month, day, hour, year)) {
        return "day " + std::to_string(day) + " does not exist in month " + std::to_string(month) +
               (year ? " of " + std::to_string(*year) : std::string());
    }
    return {};
}

// `why` is written on success too, where it ends up empty.
std::optional<DateHour> hourly_start(const linkproto::HourlyFrame &f, std::string *why)
{
    if (f.year > 99) {
        *why = "year " + std::to_string(f.year) + " is not 0-99";
        return std::nullopt;
    }
    const int year = kFirstYear + f.year;
    *why = label_error(f.month, f.day, f.hour, year);
    if (!why->empty()) {
        return std::nullopt;
    }
    return linkproto::period_start(DateHour{year, f.month, f.day, f.hour});
}

std::optional<DateHour> backlog_start(const linkproto::Record &r, const WatchTime &reference,
                                      std::string *why)
{
    *why = label_error(r.month, r.day, r.hour);
    if (!why->empty()) {
        return std::nullopt;
    }
    // With the reference at 31 Dec 2026 10:30 the limit is 1 Jan 2027 10:30, cut to hour 10. A
    // record labelled 1/1 hour 9 then falls in 2027, and one labelled 1/1 hour 11 in 2026.
    const WatchTime limit = from_seconds(to_seconds(reference) + kYearSlackHours * kSecondsPerHour);
    const DateHour latest{limit.year, limit.month, limit.day, limit.hour};
    auto year = linkproto::infer_year(r.month, r.day, r.hour, latest);
    if (!year) {
        *why = "no year near " + std::to_string(reference.year) + " has " +
               std::to_string(r.month) + "/" + std::to_string(r.day);
        return std::nullopt;
    }
    return linkproto::period_start(DateHour{*year, r.month, r.day, r.hour});
}

// Replaces the estimate without comparing, so unlike observe_label this can also move the clock
// back.
void WatchClock::set(const WatchTime &t, Steady::time_point at)
{
    base_ = to_seconds(t);
    base_at_ = at;
}

void WatchClock::observe_label(const DateHour &label, Steady::time_point at)
{
    const int64_t seen = to_seconds(from_date_hour(label));
    // Both sides are taken at the same instant. With the estimate at 14:03 a label of 14:00
    // changes nothing, while one of 15:00 becomes the new base; labels arriving late can therefore
    // never turn the clock back.
    if (seen > to_seconds(now(at))) {
        base_ = seen;
        base_at_ = at;
    }
}

WatchTime WatchClock::now(Steady::time_point at) const
{
    // The elapsed time is cut to whole seconds but never added to base_, so the lost fractions do
    // not pile up over repeated calls. The steady clock keeps changes of the computer's own time
    // out of the result.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(at - base_at_).count();
    return from_seconds(base_ + elapsed);
}

// Reads number and unit pairs from left to right and adds them up. "1h30m" adds 3600, raises
// next_rank to 2, then accepts "m" of rank 2 and adds 1800, giving 5400. "30m1h" fails, as rank 1
// comes after next_rank has reached 3.
std::optional<double> parse_duration(const std::string &text)
{
    struct Unit {
        const char *name;
        int rank; // larger units first, each at most once ("m" and "min" are one unit)
        double seconds;
    };
    static constexpr Unit kUnits[] = {{"d", 0, 86400}, {"h", 1, 3600}, {"min", 2, 60},
                                      {"m", 2, 60},    {"s", 3, 1},    {"ms", 4, 1e-3}};
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t pos = 0;
    int next_rank = 0;
    double total = 0;
    // True until a number with a unit has been read, which is what refuses "1h30", where the last
    // number has none.
    bool plain = true;
    while (pos < text.size()) {
        // A decimal number: digits with an optional fraction (no sign, no exponent).
        const std::size_t begin = pos;
        while (pos < text.size() && is_digit(text[pos])) {
            ++pos;
        }
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            while (pos < text.size() && is_digit(text[pos])) {
                ++pos;
            }
        }
        // Refuses a missing number and a lone point; "5." and ".5" both pass.
        if (pos == begin || (pos == begin + 1 && text[begin] == '.')) {
            return std::nullopt;
        }
        const double value = std::strtod(text.substr(begin, pos - begin).c_str(), nullptr);
        std::size_t letters = pos;
        // Takes the whole run of letters before looking it up, so "ms" is never read as "m"
        // followed by a stray "s".
        while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) {
            ++letters;
        }
        const std::string name = text.substr(pos, letters - pos);
        pos = letters;
        if (name.empty()) {
            // Only a whole text that is one number counts as seconds.
            if (!plain || pos != text.size()) {
                return std::nullopt;
            }
            total = value;
            break;
        }
        plain = false;
        const Unit *unit = nullptr;
        for (const Unit &u : kUnits) {
            if (name == u.name && u.rank >= next_rank) {
                unit = &u;
            }
        }
        if (!unit) {
            return std::nullopt;
        }
        next_rank = unit->rank + 1;
        total += value * unit->seconds;
    }
    // Empty text never enters the loop and is refused here with its total of 0. The negated test
    // would also catch NaN, and isfinite catches digits too long for a double.
    if (!(total > 0) || !std::isfinite(total)) {
        return std::nullopt;
    }
    return total;
}

} // namespace wristlink
