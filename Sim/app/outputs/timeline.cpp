/*
 * Records a run as two CSV files, one with a row per interval and one with single events. The
 * constructor opens both, power_on() takes the starting counts and schedules row_due(), and
 * row_due() writes a row and schedules itself again. Display and phone notifications add events in
 * between, and finish() writes the last partial row, settles frames still waiting for an answer
 * and checks the streams. Times are the board's clock plus an offset that carries the record
 * across a restart of that clock.
 */
#include "timeline.h"

#include "board/board.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace wristsim {

namespace {

// The position in this list is also the index into waiting_, so the two must stay the same length
// and in step.
constexpr std::array<const char *, 3> kFrameKinds{"live", "hourly", "backlog"};

int frame_kind(const std::string &type)
{
    for (size_t i = 0; i < kFrameKinds.size(); i++) {
        if (type == kFrameKinds[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string seconds(double t_s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", t_s);
    return text;
}

// A field as CSV carries it: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &s)
{
    // Most fields need no quotes and pass through unchanged.
    if (s.find_first_of(",\"\n\r") == std::string::npos) {
        return s;
    }
    // Quotes inside are doubled and line breaks become blanks, so an event stays on one physical
    // line: say "hi", ok is written as "say ""hi"", ok".
    std::string q = "\"";
    for (char c : s) {
        q += c == '\n' || c == '\r' ? ' ' : c;
        if (c == '"') {
            q += '"';
        }
    }
    return q + "\"";
}

const char *bus_fault_name(sim::I2cFault::Kind kind)
{
    // With no default case a compiler can warn when an enumerator is added; the return below
    // covers a value outside the enumeration.
    switch (kind) {
    case sim::I2cFault::Kind::Nack:
        return "nack";
    case sim::I2cFault::Kind::BusError:
        return "bus_error";
    case sim::I2cFault::Kind::Timeout:
        return "timeout";
    }
    return "fault";
}

const char *line_error_name(sim::LineError kind)
{
    switch (kind) {
    case sim::LineError::framing:
        return "framing";
    case sim::LineError::noise:
        return "noise";
    case sim::LineError::overrun:
        return "overrun";
    }
    return "error";
}

const char *gesture_name(TouchGesture::Kind kind)
{
    switch (kind) {
    case TouchGesture::Kind::up:
        return "up";
    case TouchGesture::Kind::down:
        return "down";
    case TouchGesture::Kind::left:
        return "left";
    case TouchGesture::Kind::right:
        return "right";
    case TouchGesture::Kind::click:
        return "click";
    case TouchGesture::Kind::double_click:
        return "double_click";
    case TouchGesture::Kind::long_press:
        return "long_press";
    }
    return "gesture";
}

double ns_to_s(uint64_t ns)
{
    return static_cast<double>(ns) / 1e9;
}

} // namespace

TimelineRecorder::TimelineRecorder(const std::string &dir, TimelineProbe probe)
    : probe_(std::move(probe))
{
    const std::filesystem::path root(dir);
    std::error_code error;
    // An error here is not raised at once: if the directory is unusable, opening the files fails
    // and the exception below names the path.
    std::filesystem::create_directories(root, error);
    rows_path_ = (root / kRowsFile).string();
    events_path_ = (root / kEventsFile).string();
    rows_.open(rows_path_, std::ios::binary | std::ios::trunc);
    events_.open(events_path_, std::ios::binary | std::ios::trunc);
    if (!rows_ || !events_) {
        throw std::runtime_error("cannot write " + (rows_ ? events_path_ : rows_path_));
    }
    rows_ << kRowsHeader << '\n';
    events_ << kEventsHeader << '\n';
}

double TimelineRecorder::now_s() const
{
    return ns_to_s(base_ns_ + sim::Board::get().now());
}

void TimelineRecorder::event(double t_s, const std::string &kind, const std::string &detail,
                             std::optional<double> until)
{
    events_ << seconds(t_s) << ',' << kind << ',' << csv_field(detail) << ','
            << (until ? seconds(*until) : std::string()) << '\n';
}

void TimelineRecorder::power_on(const Scenario &scenario, Fitted fitted)
{
    sim::Board &b = sim::Board::get();
    // row_from_ns_ still holds the end of the last row on the old clock, so it must be added
    // before it is reset further down. If that row ended at 90 s, board time 5 s is then recorded
    // as 95 s. The scenario's own events are listed at the first power-on only, which keeps them
    // from appearing twice.
    if (powered_) {
        // The board's clock starts again at 0; the rows go on from the last instant seen.
        base_ns_ += row_from_ns_;
    } else {
        const double end_s = ns_to_s(scenario.duration_ns);
        // These events are written ahead of time, at power-on, so the order of lines in the events
        // file is not the order of their times.
        auto windows = [&](const char *device, bool fitted_chip,
                           const std::vector<BusFaultWindow> &faults) {
            if (!fitted_chip) {
                return; // nothing on the bus answers there: the faults were not injected
            }
            for (const BusFaultWindow &w : faults) {
                // The largest value marks a fault without an end; it is closed at the end of the
                // scenario.
                const double until = w.to_ns == UINT64_MAX ? end_s : ns_to_s(w.to_ns);
                event(ns_to_s(w.from_ns), "bus_fault",
                      std::string(device) + " " + bus_fault_name(w.kind), until);
            }
        };
        windows("accelerometer", fitted.accelerometer, scenario.accelerometer.faults);
        windows("pulse_sensor", fitted.pulse_sensor, scenario.pulse_sensor.faults);
        windows("charger", fitted.charger, scenario.charger.faults);
        windows("eeprom", fitted.eeprom, scenario.eeprom.faults);
        windows("touch", fitted.touch, scenario.touch.faults);
        if (fitted.charger) {
            for (const ChargerFault &f : scenario.charger.events) {
                char bits[8];
                std::snprintf(bits, sizeof bits, "0x%02X", f.bits);
                event(ns_to_s(f.at_ns), "charger_fault", bits);
            }
        }
        for (const LineErrorAt &e : scenario.bluetooth.line_errors) {
            event(ns_to_s(e.at_ns), "line_error", line_error_name(e.kind));
        }
        if (fitted.touch) {
            for (const TouchGesture &g : scenario.touch.gestures) {
                event(ns_to_s(g.at_ns), "gesture", gesture_name(g.kind));
            }
        }
    }
    powered_ = true;
    row_from_ns_ = b.now();
    // Rows hold differences, so the counts at the start of each row have to be kept.
    walked_at_row_ = probe_.steps_walked();
    counted_at_row_ = probe_.steps_counted();
    // No screen or backlight value from 0 up equals -1, so the sample that follows records both
    // starting values as events.
    screen_ = backlight_ = -1;
    sample_display();
    // The callback holds this object's address, so the recorder must outlive any run of the board
    // that can still call it.
    b.schedule(row_from_ns_ + kRowNs, [this] { row_due(); });
}

void TimelineRecorder::row_due()
{
    sim::Board &b = sim::Board::get();
    // The row ends at the actual time of the call, and the next is timed from there, so a late
    // call lengthens a row but leaves no gap or overlap.
    write_row(b.now());
    b.schedule(b.now() + kRowNs, [this] { row_due(); });
}

void TimelineRecorder::write_row(uint64_t to_ns)
{
    // Sampling first puts a change that nobody announced into the events before the row that shows
    // it.
    sample_display();
    const uint64_t walked = probe_.steps_walked();
    const uint64_t counted = probe_.steps_counted();
    // The day count starts again at midnight: what it shows then is the minute's.
    const uint64_t counted_delta = counted >= counted_at_row_ ? counted - counted_at_row_ : counted;
    // If the count falls, say from 500 to 20, the row gets 20; a plain unsigned subtraction would
    // wrap to a huge number.
    const uint64_t walked_delta = walked >= walked_at_row_ ? walked - walked_at_row_ : walked;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%" PRIu64 ",%" PRIu64 ",%.1f,%.1f,%d,%d", walked_delta,
                  counted_delta, probe_.heart_rate_true(), probe_.heart_rate_shown(),
                  probe_.screen(), probe_.backlight());
    rows_ << seconds(ns_to_s(base_ns_ + row_from_ns_)) << ',' << seconds(ns_to_s(base_ns_ + to_ns))
          << ',' << probe_.clock() << ',' << numbers << '\n';
    // The end of this row becomes the start of the next, together with the counts read above, so
    // no step is lost or counted twice between rows.
    row_from_ns_ = to_ns;
    walked_at_row_ = walked;
    counted_at_row_ = counted;
}

void TimelineRecorder::sample_display()
{
    const int screen = probe_.screen();
    const int backlight = probe_.backlight();
    if (screen != screen_) {
        event(now_s(), "screen", std::to_string(screen));
        screen_ = screen;
    }
    if (backlight != backlight_) {
        event(now_s(), "backlight", std::to_string(backlight));
        backlight_ = backlight;
    }
}

void TimelineRecorder::display_changed()
{
    sample_display();
}

void TimelineRecorder::phone(const std::string &dir, const std::string &type, bool delivered)
{
    const double t = now_s();
    if (dir == "phone") {
        event(t, type == "in_range" ? "phone_in_range" : "phone_away", "");
        return;
    }
    if (dir == "watch_to_phone") {
        const int kind = frame_kind(type);
        if (kind < 0) {
            event(t, "garbage", "");
            return;
        }
        // An answer comes before the next frame of its kind, or not at all.
        if (waiting_[kind]) {
            event(*waiting_[kind], kFrameKinds[kind], "unacked");
        }
        // Only the sending time is stored. The event is written once the outcome is known but
        // carries this time: a frame sent at 10.0 s and answered at 10.4 s appears at 10.000 as
        // "acked".
        waiting_[kind] = t;
        return;
    }
    // An answer that did not get through is ignored, so its frame goes on waiting and may end as
    // "unacked".
    if (!delivered) {
        return;
    }
    if (type == "set_time") {
        event(t, "set_time", "");
        return;
    }
    const std::string ack = "ack_";
    // "ack_live" leaves "live", which is kind 0. An answer with no frame of its kind waiting adds
    // nothing.
    if (type.compare(0, ack.size(), ack) == 0) {
        const int kind = frame_kind(type.substr(ack.size()));
        if (kind >= 0 && waiting_[kind]) {
            event(*waiting_[kind], kFrameKinds[kind], "acked");
            waiting_[kind].reset();
        }
    }
}

void TimelineRecorder::finish(bool halted, const std::string &halt_reason)
{
    const double t = now_s();
    // A repeated call at the same instant does nothing; a call after more virtual time records the
    // part that was added.
    if (finished_at_ == t) {
        return;
    }
    if (powered_) {
        const uint64_t now = sim::Board::get().now();
        // This avoids a row of zero length when the run ends exactly on a row boundary.
        if (now > row_from_ns_) {
            write_row(now);
        }
    }
    for (size_t kind = 0; kind < waiting_.size(); kind++) {
        if (waiting_[kind]) {
            event(*waiting_[kind], kFrameKinds[kind], "unacked");
            waiting_[kind].reset();
        }
    }
    // Once a call has completed, finished_at_ is no longer negative, so later calls do not add
    // another halt.
    if (halted && finished_at_ < 0) {
        event(t, "halt", halt_reason);
    }
    finished_at_ = t;
    // Write errors can stay hidden in the buffers until a flush, so the streams are tested after
    // it.
    rows_.flush();
    events_.flush();
    if (!rows_ || !events_) {
        throw std::runtime_error("cannot write " + (rows_ ? events_path_ : rows_path_));
    }
}

} // namespace wristsim
