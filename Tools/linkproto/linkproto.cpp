/*
 * Turns the protocol's byte frames into typed values and back, and works out the dates those
 * values refer to. Bytes from the watch go through StreamSplitter, which cuts them into chunks by
 * the length that frame_length derives from the first one or two bytes; decode_watch_frame applies
 * the same length rule to a whole chunk. Frames for the watch come from encode_set_time and
 * encode_ack, which give nullopt instead of a frame for input they reject. The calendar helpers
 * share one leap rule, and infer_year uses them to find the year that a backlog record leaves out.
 * StreamSplitter alone keeps state between calls; the other functions depend only on their
 * arguments.
 */
#include "linkproto.h"

#include <cstdio>
#include <tuple>

namespace linkproto {

const char *frame_name(Direction direction, uint8_t type)
{
    // The same byte means different things each way: 3 is "live" from the watch but "ack_live"
    // from the phone. Every case in this block returns, so the second switch sees phone frames
    // only.
    if (direction == Direction::watch_to_phone) {
        switch (type) {
        case 3:
            return "live";
        case 4:
            return "hourly";
        case 6:
            return "backlog";
        default:
            return "unknown";
        }
    }
    switch (type) {
    case 0:
        return "set_time";
    case 1:
        return "connect";
    case 2:
        return "disconnect";
    case 3:
        return "ack_live";
    case 4:
        return "ack_hourly";
    case 5:
        return "type5";
    case 6:
        return "ack_backlog";
    default:
        return "unknown";
    }
}

// ---- Calendar -----------------------------------------------------------------------------------

bool operator==(const CalendarTime &a, const CalendarTime &b)
{
    return std::tie(a.year, a.month, a.day, a.weekday, a.hour, a.minute, a.second) ==
           std::tie(b.year, b.month, b.day, b.weekday, b.hour, b.minute, b.second);
}

bool is_leap_year(int year)
{
    // Gives the same answer for two-digit and four-digit years, because 100 is divisible by 4: 24
    // and 2024 are both leap. DateHour arithmetic relies on this when it passes full years.
    return year % 4 == 0;
}

int days_in_month(int year, int month)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which would otherwise index outside the array. The 0
    // returned also makes any day from 1 up too large for such a month.
    if (month < 1 || month > 12) {
        return 0;
    }
    return (month == 2 && is_leap_year(year)) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Reports only the first field that fails. valid_calendar treats an empty result as success, so
// every failure has to return some text.
std::string calendar_error(const CalendarTime &t)
{
    if (t.year < 0 || t.year > 99) {
        return "year " + std::to_string(t.year) + " is not 0-99";
    }
    if (t.month < 1 || t.month > 12) {
        return "month " + std::to_string(t.month) + " is not 1-12";
    }
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) {
        return "day " + std::to_string(t.day) + " does not exist in month " +
               std::to_string(t.month) + " of year " + std::to_string(t.year);
    }
    if (t.weekday < 1 || t.weekday > 7) {
        return "weekday " + std::to_string(t.weekday) + " is not 1-7";
    }
    if (t.hour < 0 || t.hour > 23) {
        return "hour " + std::to_string(t.hour) + " is not 0-23";
    }
    if (t.minute < 0 || t.minute > 59) {
        return "minute " + std::to_string(t.minute) + " is not 0-59";
    }
    if (t.second < 0 || t.second > 59) {
        return "second " + std::to_string(t.second) + " is not 0-59";
    }
    return {};
}

namespace {

// Days since 2000-01-01 (a Saturday) of a date in 2000-2099.
int days_since_2000(int year, int month, int day)
{
    // Adds whole years, then the whole months of this year, then the days before this one. For
    // 00-03-01 that is 0 + 31 + 29 + 1 - 1 = 60.
    int days = 0;
    for (int y = 0; y < year; ++y) {
        days += is_leap_year(y) ? 366 : 365;
    }
    for (int m = 1; m < month; ++m) {
        days += days_in_month(year, m);
    }
    return days + day - 1;
}

} // namespace

int weekday_of(int year, int month, int day)
{
    // 2000-01-01 was a Saturday, weekday 6.
    return (days_since_2000(year, month, day) + 5) % 7 + 1;
}

std::optional<CalendarTime> parse_calendar(const std::string &text, int weekday)
{
    CalendarTime t;
    char tail = 0;
    // Every field is exactly two digits.
    if (text.size() != 17 || text[2] != '-' || text[5] != '-' || text[8] != ' ' ||
        text[11] != ':' || text[14] != ':') {
        return std::nullopt;
    }
    // Checked by hand because %2d in sscanf would also accept a sign or leading space, such as
    // "+5" or " 5".
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 12u, 13u, 15u, 16u}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    if (std::sscanf(text.c_str(), "%2d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6) {
        return std::nullopt;
    }
    // A placeholder in range, so that this first check judges only the date and time. weekday_of
    // must not run before the month and day are known to exist.
    t.weekday = 1;
    if (!valid_calendar(t)) {
        return std::nullopt;
    }
    // Weekday 0 asks for the computed value. Any other is kept as given: the second check tests
    // its range, not whether it matches the date.
    t.weekday = weekday == 0 ? weekday_of(t.year, t.month, t.day) : weekday;
    if (!valid_calendar(t)) {
        return std::nullopt;
    }
    return t;
}

std::string format_calendar(const CalendarTime &t)
{
    char text[32];
    // The weekday is not part of the text, so parsing the result again computes it from the date.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// ---- Frames from the phone
// ------------------------------------------------------------------------

std::optional<std::array<uint8_t, kSetTimeFrameSize>> encode_set_time(const CalendarTime &t)
{
    // Has to precede the casts below, which would wrap silently: a year of 256 would be sent as 0.
    if (!valid_calendar(t)) {
        return std::nullopt;
    }
    return std::array<uint8_t, kSetTimeFrameSize>{
        static_cast<uint8_t>(MsgType::set_time), static_cast<uint8_t>(t.year),
        static_cast<uint8_t>(t.month),           static_cast<uint8_t>(t.day),
        static_cast<uint8_t>(t.weekday),         static_cast<uint8_t>(t.hour),
        static_cast<uint8_t>(t.minute),          static_cast<uint8_t>(t.second)};
}

std::optional<uint8_t> encode_ack(MsgType kind)
{
    switch (kind) {
    case MsgType::live:
    case MsgType::hourly:
    case MsgType::backlog:
        return static_cast<uint8_t>(kind);
    default:
        return std::nullopt;
    }
}

std::optional<PhoneFrame> decode_phone_frame(const uint8_t *data, std::size_t size)
{
    if (size == 0 || size > kMaxPhoneFrameSize) {
        return std::nullopt;
    }
    PhoneFrame frame;
    frame.type = data[0];
    // A set-time frame shorter than 8 bytes still decodes, but with `time` empty and `time_valid`
    // false. Bytes after the eighth are ignored.
    if (frame.type == static_cast<uint8_t>(MsgType::set_time) && size >= kSetTimeFrameSize) {
        CalendarTime t;
        t.year = data[1];
        t.month = data[2];
        t.day = data[3];
        t.weekday = data[4];
        t.hour = data[5];
        t.minute = data[6];
        t.second = data[7];
        frame.time = t;
        frame.time_valid = valid_calendar(t);
    }
    return frame;
}

// ---- Frames from the watch
// ------------------------------------------------------------------------

bool operator==(const Record &a, const Record &b)
{
    return std::tie(a.month, a.day, a.hour, a.bpm, a.steps) ==
           std::tie(b.month, b.day, b.hour, b.bpm, b.steps);
}

std::array<uint8_t, kRecordSize> encode_record(const Record &r)
{
    return {r.month,
            r.day,
            r.hour,
            r.bpm,
            static_cast<uint8_t>(r.steps & 0xFF),
            static_cast<uint8_t>(r.steps >> 8)};
}

namespace {

uint16_t u16_at(const uint8_t *p)
{
    // Low byte first: the bytes 232, 3 give 232 + 3 * 256 = 1000.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The length of the frame that starts `data`, 0 when the bytes so far cannot start one, or
// SIZE_MAX when more bytes are needed to tell.
constexpr std::size_t kNeedMore = SIZE_MAX;
std::size_t frame_length(const uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return kNeedMore;
    }
    switch (data[0]) {
    case 3:
        return kLiveFrameSize;
    case 4:
        if (size < 2) {
            return kNeedMore;
        }
        // The count byte doubles as a plausibility check, since an hourly frame always carries 1
        // there. Any other value means that this 4 does not start a frame.
        return data[1] == 1 ? kHourlyFrameSize : 0;
    case 6:
        if (size < 2) {
            return kNeedMore;
        }
        // Gives 2 bytes for an empty backlog and 2 + 6 = 8 for one record.
        return data[1] <= 1 ? kBacklogHeaderSize + kRecordSize * data[1] : 0;
    default:
        return 0;
    }
}

} // namespace

// Reads 6 bytes without a size check, so the caller must have them. The date is not checked here;
// valid_record_date does that.
Record decode_record(const uint8_t *bytes)
{
    Record r;
    r.month = bytes[0];
    r.day = bytes[1];
    r.hour = bytes[2];
    r.bpm = bytes[3];
    r.steps = u16_at(bytes + 4);
    return r;
}

MsgType type_of(const WatchFrame &frame)
{
    // The indexes follow the order of the alternatives in WatchFrame, so reordering the variant
    // means changing this switch.
    switch (frame.index()) {
    case 0:
        return MsgType::live;
    case 1:
        return MsgType::hourly;
    default:
        return MsgType::backlog;
    }
}

std::optional<WatchFrame> decode_watch_frame(const uint8_t *data, std::size_t size)
{
    std::size_t length = frame_length(data, size);
    // The exact match makes the fixed offsets below valid, and leaves only types 3, 4 and 6 for
    // the switch. Empty input stops here too, as frame_length reports kNeedMore for it.
    if (length == 0 || length == kNeedMore || length != size) {
        return std::nullopt;
    }
    switch (data[0]) {
    case 3: {
        LiveFrame f;
        f.fill = data[1];
        f.steps = u16_at(data + 2);
        f.bpm = data[4];
        return f;
    }
    case 4: {
        HourlyFrame f;
        f.count = data[1];
        f.year = data[2];
        f.month = data[3];
        f.day = data[4];
        f.hour = data[5];
        f.steps = u16_at(data + 6);
        f.bpm = data[8];
        return f;
    }
    default: {
        BacklogFrame f;
        f.count = data[1];
        if (f.count == 1) {
            f.record = decode_record(data + 2);
        }
        return f;
    }
    }
}

std::vector<uint8_t> encode_watch_frame(const WatchFrame &frame)
{
    if (const auto *live = std::get_if<LiveFrame>(&frame)) {
        return {3, live->fill, static_cast<uint8_t>(live->steps & 0xFF),
                static_cast<uint8_t>(live->steps >> 8), live->bpm};
    }
    if (const auto *hourly = std::get_if<HourlyFrame>(&frame)) {
        return {4,
                hourly->count,
                hourly->year,
                hourly->month,
                hourly->day,
                hourly->hour,
                static_cast<uint8_t>(hourly->steps & 0xFF),
                static_cast<uint8_t>(hourly->steps >> 8),
                hourly->bpm};
    }
    const auto &backlog = std::get<BacklogFrame>(frame);
    // The count byte is derived from whether a record is present, not from `count`, so the count
    // and the length of the frame always agree.
    std::vector<uint8_t> bytes{6, static_cast<uint8_t>(backlog.record ? 1 : 0)};
    if (backlog.record) {
        auto record = encode_record(*backlog.record);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// ---- Stream splitter
// ------------------------------------------------------------------------------

void StreamSplitter::feed(uint8_t byte)
{
    partial_.push_back(byte);
    scan();
}

void StreamSplitter::feed(const uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        feed(data[i]);
    }
}

// On return, partial_ is either empty or the beginning of a possible frame. The loop is needed
// because dropping one byte can change how the remaining bytes read.
void StreamSplitter::scan()
{
    while (!partial_.empty()) {
        std::size_t length = frame_length(partial_.data(), partial_.size());
        if (length == kNeedMore || (length != 0 && partial_.size() < length)) {
            return;
        }
        if (length == 0) {
            // Only the first byte is dropped, since the next may start a real frame. With 4, 3, 0,
            // 232, 3, 72 the 4 is rejected once the 3 arrives as its count, and the rest becomes a
            // live frame with 1000 steps and heart rate 72.
            garbage_.push_back(partial_.front());
            partial_.erase(partial_.begin());
            continue;
        }
        // Garbage collected so far arrived before this frame, so it must be queued first to keep
        // stream order. Until a frame completes or idle() is called, next() does not return it.
        flush_garbage();
        Chunk frame;
        frame.bytes.assign(partial_.begin(),
                           partial_.begin() + static_cast<std::ptrdiff_t>(length));
        partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(length));
        ready_.push_back(std::move(frame));
    }
}

void StreamSplitter::flush_garbage()
{
    if (garbage_.empty()) {
        return;
    }
    Chunk chunk;
    chunk.garbage = true;
    // The swap also leaves garbage_ empty, ready for the next run.
    chunk.bytes.swap(garbage_);
    ready_.push_back(std::move(chunk));
}

void StreamSplitter::idle()
{
    // Appended after the garbage already held, because those bytes came earlier; both then leave
    // as one chunk.
    garbage_.insert(garbage_.end(), partial_.begin(), partial_.end());
    partial_.clear();
    flush_garbage();
}

std::optional<StreamSplitter::Chunk> StreamSplitter::next()
{
    if (ready_.empty()) {
        return std::nullopt;
    }
    Chunk chunk = std::move(ready_.front());
    ready_.pop_front();
    return chunk;
}

// ---- Record dates
// ---------------------------------------------------------------------------------

bool operator==(const DateHour &a, const DateHour &b)
{
    return std::tie(a.year, a.month, a.day, a.hour) == std::tie(b.year, b.month, b.day, b.hour);
}

bool operator<(const DateHour &a, const DateHour &b)
{
    // Compares year first and hour last, which makes the order chronological. infer_year depends
    // on that through operator<=.
    return std::tie(a.year, a.month, a.day, a.hour) < std::tie(b.year, b.month, b.day, b.hour);
}

bool valid_record_date(int month, int day, int hour, std::optional<int> year)
{
    if (month < 1 || month > 12 || hour < 0 || hour > 23 || day < 1) {
        return false;
    }
    // Without a year February may have 29 days; with one the leap rule decides.
    int days = year ? days_in_month(*year, month) : days_in_month(0, month);
    return day <= days;
}

DateHour previous_hour(const DateHour &t)
{
    DateHour p = t;
    if (--p.hour >= 0) {
        return p;
    }
    p.hour = 23;
    if (--p.day >= 1) {
        return p;
    }
    // Month and year must be settled before the day is looked up, as the length of the new month
    // depends on both. From 2024-03-01 00:00 this gives 2024-02-29 23:00.
    if (--p.month < 1) {
        p.month = 12;
        --p.year;
    }
    p.day = days_in_month(p.year, p.month);
    return p;
}

DateHour next_hour(const DateHour &t)
{
    DateHour n = t;
    if (++n.hour <= 23) {
        return n;
    }
    n.hour = 0;
    // The day limit uses the month being left: after 2023-02-28 23:00, day 29 exceeds 28 and the
    // result is 2023-03-01 00:00.
    if (++n.day <= days_in_month(n.year, n.month)) {
        return n;
    }
    n.day = 1;
    if (++n.month > 12) {
        n.month = 1;
        ++n.year;
    }
    return n;
}

std::optional<int> infer_year(int month, int day, int hour, const DateHour &reference)
{
    if (!valid_record_date(month, day, hour)) {
        return std::nullopt;
    }
    // Tries the reference year first and then goes back, so the first match is the latest. With a
    // reference of 2025-01-01 00:00, a record labelled 12-31 23 lies ahead in 2025 and resolves to
    // 2024. The nine candidates include at least two years divisible by 4, so February 29 finds a
    // year even when the reference year's own is still to come.
    for (int year = reference.year; year > reference.year - 9; --year) {
        if (!valid_record_date(month, day, hour, year)) {
            continue;
        }
        if (DateHour{year, month, day, hour} <= reference) {
            return year;
        }
    }
    return std::nullopt;
}

std::string format_date_hour(const DateHour &t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:00", t.year, t.month, t.day, t.hour);
    return text;
}

} // namespace linkproto
