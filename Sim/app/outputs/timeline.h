// The run at a glance, recorded as it goes: one row per minute of virtual time (steps walked and
// counted, heart rate true and shown, the screen, the backlight) in DIR/timeline.csv, and the
// instants between them (the phone's frames and presence, screen changes, gestures, faults,
// halts) in DIR/timeline_events.csv. Both are streamed, so memory does not grow with the run;
// the picture is drawn from the files at the end (timeline_draw.h).
#pragma once

#include "scenario.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace wristsim {

// What the recorder reads of the watch and of the wearer at an instant.
struct TimelineProbe {
    std::function<uint64_t()> steps_walked;   // the wearer's steps since power-on (truth)
    std::function<uint64_t()> steps_counted;  // the firmware's day count
    std::function<double()> heart_rate_true;  // the pulse model's rate
    std::function<double()> heart_rate_shown; // the firmware's running rate (0: none yet)
    std::function<int()> screen;              // the firmware's screen state
    std::function<int()> backlight;           // the firmware's backlight level (1000 = full)
    std::function<std::string()> clock;       // the calendar, "YY-MM-DD HH:MM:SS"; empty: stopped
};

class TimelineRecorder {
  public:
    static constexpr uint64_t kRowNs = 60'000'000'000ULL;
    static constexpr const char *kRowsFile = "timeline.csv";
    static constexpr const char *kEventsFile = "timeline_events.csv";
    static constexpr const char *kRowsHeader =
        "from,to,clock,steps_walked,steps_counted,heart_rate_true,heart_rate_shown,screen,"
        "backlight";
    static constexpr const char *kEventsHeader = "t,kind,detail,until";

    // Opens both files in dir (created when missing); throws when they cannot be written.
    TimelineRecorder(const std::string &dir, TimelineProbe probe);

    // The board was reset: rows start again at its time 0, counted on from what came before.
    // The first power-on also writes what the scenario injects (bus faults, charger faults, line
    // errors, gestures); `devices` tells which chips are fitted.
    struct Fitted {
        bool accelerometer, pulse_sensor, charger, eeprom, touch;
    };
    void power_on(const Scenario &scenario, Fitted fitted);
    // The firmware finished a burst of drawing: a changed screen or backlight is noted.
    void display_changed();
    // A line of the phone's log: a frame (`dir` watch_to_phone or phone_to_watch) or a presence
    // change (`dir` phone).
    void phone(const std::string &dir, const std::string &type, bool delivered);
    // The end of the run: the partial minute, frames still waiting for an answer, a halt.
    // Flushes both files; throws when they could not be written. Safe to call again.
    void finish(bool halted, const std::string &halt_reason);

    const std::string &rows_path() const { return rows_path_; }
    const std::string &events_path() const { return events_path_; }

  private:
    double now_s() const;
    void row_due();
    void write_row(uint64_t to_ns);
    void event(double t_s, const std::string &kind, const std::string &detail,
               std::optional<double> until = std::nullopt);
    void sample_display();

    TimelineProbe probe_;
    std::string rows_path_, events_path_;
    std::ofstream rows_, events_;
    uint64_t base_ns_ = 0;     // the time of earlier power-ons
    uint64_t row_from_ns_ = 0; // board time where the current row began
    uint64_t walked_at_row_ = 0, counted_at_row_ = 0;
    bool powered_ = false;
    int screen_ = -1, backlight_ = -1;
    // The frame of each kind (live, hourly, backlog) that waits for its acknowledgement.
    std::array<std::optional<double>, 3> waiting_{};
    double finished_at_ = -1;
};

} // namespace wristsim
