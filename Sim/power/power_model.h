// The board's current by part, from the states the board and its chips are in over virtual time
// and the figures of power_figures.h.
//
// The meter is fed a snapshot of every part after each loop pass (every change of a part's state
// happens in a pass or in an event, and every event is followed by a pass) and integrates each
// part's current over the interval since the previous snapshot at the state it had then:
// - the processor from the board's own accounting: the core runs all the time except where it
//   slept after a pass that ended in __WFI; a sleep is broken once a millisecond by the tick,
//   whose handler and one loop pass run at the run current;
// - state currents (accelerometer, pulse sensor, touch, panel, backlight, Bluetooth module by
//   state, EEPROM standby, charger);
// - activity charges (the Bluetooth module sending each character, the EEPROM's reads and write
//   cycles) from the chips' counters, on top of their state current.
// It also bins the charge by minute of virtual time, for the timeline's lane of current.
#pragma once

#include "power_figures.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace sim {
struct RccState;
}

namespace sim::power {

enum Part : int {
    processor,
    accelerometer,
    pulse_sensor,
    touch,
    panel,
    backlight,
    bluetooth,
    eeprom,
    charger,
    kParts
};
constexpr std::array<const char *, kParts> kPartNames{"processor", "accelerometer", "pulse_sensor",
                                                      "touch",     "panel",         "backlight",
                                                      "bluetooth", "eeprom",        "charger"};

// --- the figures by state ----------------------------------------------------------------------
struct CoreCurrents {
    double run_ma = 0, sleep_ma = 0;
};
// The core at the clock the RCC gives, plus the peripherals whose clocks are on.
CoreCurrents core_currents(const RccState &rcc);
double accelerometer_ma(bool measuring, double rate_hz, bool low_power);
// MODE_CONFIG, SPO2_CONFIG and LED_CONFIG as the firmware wrote them.
double pulse_sensor_ma(uint8_t mode_config, uint8_t spo2_config, uint8_t led_config);
enum class TouchState { absent, reset, standby, dynamic };
double touch_ma(TouchState state);
double panel_ma(bool present, bool sleeping);
double backlight_ma(double duty);
enum class BtState { absent, reset, command, discoverable, connected };
double bluetooth_ma(BtState state);

// What the meter reads of the board at one instant.
struct Snapshot {
    uint64_t now_ns = 0;
    CoreCurrents core;
    uint64_t sleep_ns = 0;                 // the board's slept time since reset
    uint64_t idle_ns = 0;                  // the board's time after passes that found nothing to do
    uint64_t tick_run_ns = 0;              // the run time of one tick's wake from a sleep
    std::array<double, kParts> state_ma{}; // every part but the processor
    // Activity since reset, in mA x ns on top of the state current.
    double bluetooth_activity = 0;
    double eeprom_activity = 0;
};

class PowerMeter {
  public:
    // `minutes_csv`, if not empty, receives one row per minute of virtual time with each part's
    // mean current (timeline_power.csv).
    explicit PowerMeter(const std::string &minutes_csv = "");
    // The board was reset: its counters start again from 0 (the charge so far is kept).
    void power_on(const Snapshot &first);
    void observe(const Snapshot &s);
    // The figures up to `s` (not yet observed is integrated at the last state): mean current by
    // part, total, charge and the battery life for `capacity_mah`.
    nlohmann::ordered_json summary(const Snapshot &s, double capacity_mah,
                                   const std::string &idle_choice) const;
    // Writes the partial minute and flushes the rows; throws when they could not be written.
    void finish(const Snapshot &s);
    const std::string &minutes_path() const { return minutes_path_; }
    static constexpr const char *kMinutesFile = "timeline_power.csv";
    static constexpr uint64_t kMinuteNs = 60'000'000'000ULL;

  private:
    using Charges = std::array<double, kParts>; // mA x ns
    // The charge of the interval from the last snapshot to `s`, by part.
    Charges interval(const Snapshot &s) const;
    void add_to_minutes(uint64_t from_ns, uint64_t to_ns, const Charges &c);
    void write_row(uint64_t end_ns); // the open minute's row, up to end_ns

    bool started_ = false;
    Snapshot last_{};
    uint64_t base_ns_ = 0;    // virtual time of earlier power-ons
    uint64_t elapsed_ns_ = 0; // metered time, all power-ons
    Charges charge_{};
    uint64_t idle_total_ns_ = 0, sleep_total_ns_ = 0; // all power-ons
    std::string minutes_path_;
    std::ofstream minutes_;
    uint64_t minute_from_ns_ = 0; // run time (all power-ons) where the open minute began
    Charges minute_{};
};

} // namespace sim::power
