// linkproto: the phone's side of the watch's serial link protocol.
//
// The watch and the phone exchange short binary frames over a 9600 baud 8N1 serial link (the
// Bluetooth module passes them through). Frames carry no length field and no checksum; the first
// byte is the message type, and all multi-byte fields are little-endian.
//
//   type  name                 direction       bytes  payload
//   0     set time             phone -> watch  8      year (0-99), month, day, weekday
//                                                     (1 = Monday .. 7 = Sunday), hour, minute,
//                                                     second, plain binary numbers
//   1     connect notice       phone -> watch  1      none (the watch takes no action)
//   2     disconnect notice    phone -> watch  1      none
//   3     live frame           watch -> phone  5      fill byte 0, steps (u16), heart rate (u8)
//         live acknowledgement phone -> watch  1      none
//   4     hourly frame         watch -> phone  9      count (always 1), year, month, day, hour,
//                                                     steps (u16), heart rate (u8)
//         hourly acknowledgement               1
//   5     (ignored by the watch)               1
//   6     backlog frame        watch -> phone  2+6n   n (0 or 1), then n records of 6 bytes:
//                                                     month, day, hour, heart rate, steps (u16)
//         backlog acknowledgement              1
//
// An acknowledgement repeats the type of the frame it confirms. The watch sends a live frame
// every third second while a phone is connected, an hourly frame at each full hour, and, while it
// holds records the phone has not acknowledged, backlog frames one per second.
//
// Record dates: an hourly record is made at the full hour H and labelled with hour H and the date
// current at that moment; it describes the hour that ended at H (H-1:00 to H:00). The record
// labelled 00 on 22 May describes 21 May 23:00-24:00. Backlog records carry no year; the phone
// infers it from the time it received them (infer_year).
//
// The library has no dependencies beyond the standard library and does no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace linkproto {

// Message types: the first byte of every frame.
enum class MsgType : uint8_t {
    set_time = 0,
    connect = 1,
    disconnect = 2,
    live = 3,
    hourly = 4,
    watch_disconnect = 5,
    backlog = 6,
    module_reply = 79, // 'O': a reply of the Bluetooth module itself in command mode
};

constexpr std::size_t kSetTimeFrameSize = 8;
constexpr std::size_t kLiveFrameSize = 5;
constexpr std::size_t kHourlyFrameSize = 9;
constexpr std::size_t kBacklogHeaderSize = 2;
constexpr std::size_t kRecordSize = 6;
// The watch receives at most this many bytes as one frame.
constexpr std::size_t kMaxPhoneFrameSize = 64;

enum class Direction { watch_to_phone, phone_to_watch };

// A short lower-case name of a frame's type as seen travelling in `direction`: "live", "hourly",
// "backlog" from the watch; "set_time", "connect", "disconnect", "ack_live", "ack_hourly",
// "ack_backlog", "type5" from the phone; "unknown" for any other first byte.
const char *frame_name(Direction direction, uint8_t type);

// ---- Calendar -----------------------------------------------------------------------------------

// The watch's calendar value: a two-digit year and plain fields.
struct CalendarTime {
    int year = 0;    // 0-99 (the watch counts years of the century)
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int weekday = 1; // 1 = Monday .. 7 = Sunday
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
};
bool operator==(const CalendarTime &a, const CalendarTime &b);

// The watch's leap rule on its two-digit year: every year divisible by 4 (true for 2000-2099).
bool is_leap_year(int year);
// Days in `month` (1-12) of `year`; 0 for a month outside 1-12.
int days_in_month(int year, int month);
// Why `t` is not a calendar value the watch accepts, or an empty string when it is one.
std::string calendar_error(const CalendarTime &t);
inline bool valid_calendar(const CalendarTime &t)
{
    return calendar_error(t).empty();
}
// Weekday (1 = Monday .. 7 = Sunday) of a date of the years 2000-2099 given by its two-digit year.
int weekday_of(int year, int month, int day);
// Parses "YY-MM-DD HH:MM:SS". Without `weekday` (1-7) it is computed from the date. Returns
// nullopt for a malformed text or a value outside the ranges above.
std::optional<CalendarTime> parse_calendar(const std::string &text, int weekday = 0);
// "YY-MM-DD HH:MM:SS".
std::string format_calendar(const CalendarTime &t);

// ---- Frames from the phone
// ------------------------------------------------------------------------

// The 8-byte set-time frame for `t`, or nullopt when a field is out of range (see calendar_error).
std::optional<std::array<uint8_t, kSetTimeFrameSize>> encode_set_time(const CalendarTime &t);
// The one-byte acknowledgement of a frame of type `kind`: live, hourly or backlog. Any other kind
// gives nullopt.
std::optional<uint8_t> encode_ack(MsgType kind);
// The one-byte connect and disconnect notices.
constexpr uint8_t encode_connect()
{
    return static_cast<uint8_t>(MsgType::connect);
}
constexpr uint8_t encode_disconnect()
{
    return static_cast<uint8_t>(MsgType::disconnect);
}

// A frame from the phone as the watch would read it: its type, and for a set-time frame the
// calendar value when the frame has all 8 bytes (`time` is then set even when out of range;
// `time_valid` tells whether the watch accepts it).
struct PhoneFrame {
    uint8_t type = 0;
    std::optional<CalendarTime> time;
    bool time_valid = false;
};
std::optional<PhoneFrame> decode_phone_frame(const uint8_t *data, std::size_t size);

// ---- Frames from the watch
// ------------------------------------------------------------------------

// An hourly record as the watch's log stores it and a backlog frame carries it.
struct Record {
    uint8_t month = 0, day = 0, hour = 0;
    uint8_t bpm = 0;
    uint16_t steps = 0;
};
bool operator==(const Record &a, const Record &b);
// The 6 stored bytes: month, day, hour, bpm, steps low, steps high.
std::array<uint8_t, kRecordSize> encode_record(const Record &r);
Record decode_record(const uint8_t *bytes);

struct LiveFrame {
    uint8_t fill = 0; // byte 1, sent as 0
    uint16_t steps = 0;
    uint8_t bpm = 0;
};
struct HourlyFrame {
    uint8_t count = 1;
    uint8_t year = 0, month = 0, day = 0, hour = 0;
    uint16_t steps = 0;
    uint8_t bpm = 0;
};
struct BacklogFrame {
    uint8_t count = 0;            // 0 or 1
    std::optional<Record> record; // present when count is 1
};
using WatchFrame = std::variant<LiveFrame, HourlyFrame, BacklogFrame>;

// The frame's type byte.
MsgType type_of(const WatchFrame &frame);
// Decodes one whole frame of the watch (as the splitter cuts it). Returns nullopt for an unknown
// type, a wrong length, an hourly count other than 1 or a backlog count above 1.
std::optional<WatchFrame> decode_watch_frame(const uint8_t *data, std::size_t size);
inline std::optional<WatchFrame> decode_watch_frame(const std::vector<uint8_t> &bytes)
{
    return decode_watch_frame(bytes.data(), bytes.size());
}
// Byte images of the watch's frames (for tests and simulations of the watch side).
std::vector<uint8_t> encode_watch_frame(const WatchFrame &frame);

// Cuts the watch's byte stream into frames. The watch's frames have a fixed length per type
// (live 5, hourly 9, backlog 2 + 6n with n from byte 1), so a frame ends by count. A byte that can
// not start a frame (unknown type, an hourly count other than 1, a backlog count above 1) is set
// aside as garbage and the search resumes at the next byte. When the line has been idle (no byte
// for a few character times), call idle(): a partial frame cannot be continued by a later burst,
// so its bytes become garbage too. Garbage bytes in a row come out as one chunk.
class StreamSplitter {
  public:
    struct Chunk {
        bool garbage = false;
        std::vector<uint8_t> bytes;
    };

    void feed(uint8_t byte);
    void feed(const uint8_t *data, std::size_t size);
    // The line went idle: what is held of a partial frame is discarded as garbage.
    void idle();
    // The next complete frame or garbage chunk, in stream order.
    std::optional<Chunk> next();
    // Bytes held of a frame not yet complete.
    std::size_t held() const { return partial_.size(); }

  private:
    void scan();
    void flush_garbage();
    std::vector<uint8_t> partial_;
    std::vector<uint8_t> garbage_;
    std::deque<Chunk> ready_;
};

// ---- Record dates
// ---------------------------------------------------------------------------------

// A full hour of the calendar with a four-digit year.
struct DateHour {
    int year = 2000; // e.g. 2024
    int month = 1, day = 1, hour = 0;
};
bool operator==(const DateHour &a, const DateHour &b);
bool operator<(const DateHour &a, const DateHour &b);
inline bool operator<=(const DateHour &a, const DateHour &b)
{
    return !(b < a);
}

// Whether month 1-12, a day that exists in that month and hour 0-23. Without a year, February 29
// counts as valid (some year has it); with one, the watch's leap rule applies.
bool valid_record_date(int month, int day, int hour, std::optional<int> year = std::nullopt);
// The hour before `t` (crosses days, months and years).
DateHour previous_hour(const DateHour &t);
// The hour after `t`.
DateHour next_hour(const DateHour &t);
// The start of the hour a record labelled `label` describes: the hour that ended at the label.
inline DateHour period_start(const DateHour &label)
{
    return previous_hour(label);
}
// The latest year in which the record labelled month/day/hour does not lie after `reference`
// (the label's full hour is at or before it). nullopt for an invalid date, or when no year within
// eight years before the reference has the date (February 29).
std::optional<int> infer_year(int month, int day, int hour, const DateHour &reference);
// "YYYY-MM-DD HH:00".
std::string format_date_hour(const DateHour &t);

} // namespace linkproto
