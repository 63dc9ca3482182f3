// The simulated watch: the board plus the models of the board's chips as a scenario sets them up,
// bound to the board's buses and pins. One instance per run; wristsim and the system tests use it.
#pragma once

#include "scenario.h"

#include "accel_source.h"
#include "adxl345.h"
#include "charger.h"
#include "cst816t.h"
#include "eeprom_chip.h"
#include "hc05.h"
#include "max30100.h"
#include "panel_watch.h"
#include "phone.h"
#include "power_model.h"
#include "ppg_source.h"
#include "timeline.h"

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace wristsim {

// The name of the firmware's screen state as the summary gives it: "home", "status", "settings".
const char *screen_name(uint8_t status);

class Watch {
  public:
    explicit Watch(const Scenario &scenario);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    // Resets the board and attaches the chips, as at power-on; the firmware has not run yet.
    void power_on();
    // Powers on if not done yet and runs the scenario's duration (or `duration_ns`).
    void run();
    void run_for(uint64_t duration_ns);

    sim::Board &board() { return sim::Board::get(); }
    const sim::Board &board() const { return sim::Board::get(); }
    // summary.json: the board's figures and each device's truth against the watch's view.
    nlohmann::ordered_json summary() const;
    sim::EepromChip *eeprom() { return eeprom_.get(); }
    const sim::EepromChip *eeprom() const { return eeprom_.get(); }
    // The Bluetooth module's radio side, where phones attach; null without a module. The module
    // lives as long as the watch, across its power-ons.
    sim::PhoneLink *phone_link() { return bluetooth_.get(); }
    sim::Hc05 *bluetooth() { return bluetooth_.get(); }
    const sim::Hc05 *bluetooth() const { return bluetooth_.get(); }
    // Writes console.txt, summary.json, eeprom.bin (with a memory chip) and screen.png (with a
    // panel) into dir.
    void write_outputs(const std::string &dir) const;
    // Screenshots of every burst of drawing that changed the picture go into dir during the run.
    void set_screenshot_dir(const std::string &dir) { screenshot_dir_ = dir; }
    const PanelWatch *panel() const { return panel_.get(); }
    PanelWatch *panel() { return panel_.get(); }
    const sim::Cst816t *touch() const { return touch_.get(); }
    // Streams the console to DIR/console.txt as the firmware writes it, and to `echo` if given,
    // so a run's memory does not grow with its length: the board keeps only a bounded tail.
    // write_outputs then completes that file instead of writing the board's copy. Throws when
    // the file cannot be opened.
    void stream_console(const std::string &dir, std::function<void(char)> echo = {});
    static constexpr size_t kConsoleTail = 64 * 1024;

    // The phone's side (watch_phone.cpp): the log of what crosses the link, streamed to `path`
    // (phone.jsonl) from now on; and whether the scenario's scripted phone attaches at power-on
    // (not when an outside phone such as the pseudo-terminal takes its place).
    PhoneLog &phone_log() { return *phone_log_; }
    void stream_phone_log(const std::string &path) { phone_log_->open(path); }
    void set_scripted_phone(bool on) { scripted_phone_on_ = on; }

    // The run at a glance (watch_timeline.cpp): per-minute rows and events streamed into dir
    // from the next power-on; write_outputs then draws timeline.png and timeline.svg from them.
    // Throws when the files cannot be opened.
    void stream_timeline(const std::string &dir);
    // The power model (watch_power.cpp): each part's current from the board's and the chips'
    // states after every loop pass. The per-minute rows go to DIR/timeline_power.csv from the
    // first power-on after this call; summary.json's `power` holds the means.
    void stream_power(const std::string &dir);
    nlohmann::ordered_json power_summary() const;
    // What the run's report tells (watch_observe.cpp): console lines that start with "ERROR:",
    // the records the firmware stored in its log, the screens it showed.
    uint64_t console_errors() const { return console_errors_; }
    // What a live peer (the window) drives: the same model inputs the scenario's sections set.
    // Each is null when the scenario has no such model (or replays a recording instead).
    sim::SyntheticWalker *walker();
    sim::SyntheticPulse *pulse();
    sim::Cst816t *touch_controller() { return touch_.get(); }
    sim::Charger *charger() { return charger_.get(); }
    ScriptedPhone *scripted_phone() { return scripted_phone_.get(); }
    // The screen the firmware shows: "home", "status", "settings" (or "unknown").
    std::string screen() const;
    uint64_t true_steps() const;
    double true_rate_bpm() const;

  private:
    class BoardEnv;
    void attach_devices();
    void sample_trace();
    nlohmann::ordered_json display_summary() const;
    void attach_phone();
    void note_full_hour();
    void start_timeline();
    void write_timeline(const std::string &dir) const;
    void start_power();
    sim::power::Snapshot power_snapshot() const;
    void finish_power() const;
    void observe_second();
    void observe_console(char c);
    nlohmann::ordered_json observed_summary() const;
    nlohmann::ordered_json screens_visited() const;

    Scenario scenario_;
    std::unique_ptr<BoardEnv> accelerometer_env_, pulse_env_, charger_env_, bluetooth_env_,
        touch_env_;
    std::unique_ptr<sim::AccelSource> accel_source_;
    std::unique_ptr<sim::PpgSource> ppg_source_;
    std::unique_ptr<sim::Adxl345> accelerometer_;
    std::unique_ptr<sim::Max30100> pulse_sensor_;
    std::unique_ptr<sim::Charger> charger_;
    std::unique_ptr<sim::Cst816t> touch_;
    std::unique_ptr<PanelWatch> panel_;
    std::string screenshot_dir_;
    // The memory chip keeps its contents across power-ons of the same watch.
    std::unique_ptr<sim::EepromChip> eeprom_;
    // The module keeps its stored settings, its phone and the phone's presence likewise.
    std::unique_ptr<sim::Hc05> bluetooth_;
    bool started_ = false;
    // The phone outlives the watch's power-ons, as its records do.
    std::unique_ptr<sim::DeviceEnv> phone_clock_;
    std::unique_ptr<PhoneLog> phone_log_;
    std::unique_ptr<ScriptedPhone> scripted_phone_;
    bool scripted_phone_on_ = true;
    // The streamed console and what the board had before the watch took it over.
    std::unique_ptr<std::ofstream> console_file_;
    std::string console_path_;
    uint64_t console_streamed_ = 0; // characters handed to the file
    std::function<void(char)> saved_sink_;
    size_t saved_limit_ = 0;
    // The heart rate the watch holds against the truth, sampled over the run.
    struct TracePoint {
        double t_s, shown, truth;
    };
    static constexpr size_t kTracePoints = 200;
    std::vector<TracePoint> trace_;
    uint64_t trace_period_ns_ = 0;
    std::unique_ptr<TimelineRecorder> timeline_;
    // The power meter, and what its snapshots keep between passes: the core's currents for the
    // clock configuration they were worked out for, and the chips' counters already charged.
    std::unique_ptr<sim::power::PowerMeter> power_;
    std::string power_csv_;
    struct PowerCounters {
        bool core_known = false;
        uint64_t core_config = 0;
        sim::power::CoreCurrents core;
        uint64_t bt_bytes = 0;
        double bt_activity = 0;
        uint64_t eeprom_reads = 0, eeprom_writes = 0;
        double eeprom_activity = 0;
    };
    mutable PowerCounters power_counters_;
    // Observed once a calendar second while the loop runs: each change of screen, and the log's
    // write index, whose steps are the records stored.
    struct Visit {
        uint64_t t_ns;
        uint8_t screen;
    };
    std::vector<Visit> screens_;
    bool log_seen_ = false;
    uint16_t last_write_index_ = 0;
    uint64_t records_stored_ = 0;
    // The console line being written (its first characters) and the error lines seen.
    std::string line_head_;
    uint64_t console_errors_ = 0;
    std::string first_error_;
};

} // namespace wristsim
