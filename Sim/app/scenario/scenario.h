// A wristsim scenario: the board's settings, fault injection and one section per device model.
// Scenarios are JSON; every key is checked, so a misspelt key or a wrong type is refused by name.
#pragma once

#include "board/board.h"
#include "devices/seams/serial_line.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wristsim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a duration into nanoseconds: a plain number of seconds, or numbers each with a unit
// (d, h, m or min, s, ms), the units largest first and each at most once: "90s", "15m", "2h",
// "1d", "250ms", "1h30m", "2d12h", "1m30s500ms".
uint64_t parse_duration(const std::string &text);
// The same for the length of a run, which must be longer than zero.
uint64_t parse_run_duration(const std::string &text);
// Parses a seed: a whole number, 0..2^64-1.
uint64_t parse_seed(const std::string &text);

// A device section. Each model adds its own keys beside `present`.
struct DeviceSection {
    bool present = true;
};

// A stretch of virtual time in which the bus fails when it addresses the chip.
struct BusFaultWindow {
    sim::I2cFault::Kind kind = sim::I2cFault::Kind::Nack;
    uint64_t from_ns = 0;
    uint64_t to_ns = UINT64_MAX;
};

// One activity of the wearer: rest, walk or run at a cadence in steps per second.
struct Activity {
    enum class Kind { rest, walk, run };
    Kind kind = Kind::rest;
    uint64_t from_ns = 0;
    uint64_t to_ns = 0;
    double cadence = 0.0;
};

struct AccelerometerSection : DeviceSection {
    uint8_t identity = 0xE5;
    std::vector<Activity> activity;
    std::string csv; // replay of t,x,y,z in m/s^2 instead of the synthetic wearer
    std::optional<uint64_t> steps_true;      // the recording's true step count
    std::array<double, 3> up{0.0, 0.0, 1.0}; // the vertical in the sensor's frame
    double noise = 0.05;                     // m/s^2 on each axis
    uint64_t seed = 1;
    std::vector<BusFaultWindow> faults;
};

struct EepromSection : DeviceSection {
    double write_cycle_ms = 5.0;
    bool stuck_busy = false; // the chip never finishes a write cycle
    std::string image;       // initial contents, at most 1024 bytes; erased (0xFF) without one
    std::vector<BusFaultWindow> faults;
};

// A point of the heart-rate profile; the rate is linear between points.
struct HeartRatePoint {
    uint64_t at_ns = 0;
    double bpm = 72.0;
};

// The wrist moving under the sensor: the light level swings while it lasts.
struct MotionWindow {
    uint64_t from_ns = 0, to_ns = 0;
    double amplitude = 0.0; // counts
    double frequency = 1.0; // Hz
};

struct PulseSensorSection : DeviceSection {
    uint8_t identity = 0x11;
    std::vector<HeartRatePoint> heart_rate{{0, 72.0}};
    std::string csv;               // replay of t,ir instead of the synthetic pulse
    std::optional<double> ref_bpm; // the recording's reference rate
    double dc_level = 40000.0;
    double pulse_amplitude = 400.0;
    double noise = 10.0;
    std::vector<MotionWindow> motion;
    uint64_t seed = 1;
    std::vector<BusFaultWindow> faults;
};

// A fault the charger latches at a time, with the bits of its fault register.
struct ChargerFault {
    uint64_t at_ns = 0;
    uint8_t bits = 0;
};

struct ChargerSection : DeviceSection {
    std::vector<ChargerFault> events;
    std::vector<BusFaultWindow> faults;
};

// A receiver error on the Bluetooth module's serial line: it hits the first character whose stop
// bit ends at or after `at`.
struct LineErrorAt {
    uint64_t at_ns = 0;
    sim::LineError kind = sim::LineError::framing;
};

struct BluetoothSection : DeviceSection {
    std::vector<LineErrorAt> line_errors;
};

// A gesture the wearer's finger makes on the glass, at a time, where the finger was.
struct TouchGesture {
    enum class Kind : uint8_t {
        up = 0x01,
        down = 0x02,
        left = 0x03,
        right = 0x04,
        click = 0x05,
        double_click = 0x0B,
        long_press = 0x0C,
    };
    uint64_t at_ns = 0;
    Kind kind = Kind::click;
    uint16_t x = 120, y = 120; // the touch controller's 12-bit coordinates
};

struct TouchSection : DeviceSection {
    uint8_t identity = 0xB5;
    uint8_t revision = 0x02;
    std::vector<TouchGesture> gestures; // in time order
    std::vector<BusFaultWindow> faults;
};

// The scripted phone of batch runs (Sim/app/phone/phone.h): when it is in range, how it
// acknowledges, and what it sends on its own.
struct PhoneWindow {
    uint64_t from_ns = 0;
    uint64_t to_ns = UINT64_MAX; // open: to the end of the run
};
struct PhoneSetTime {
    uint64_t at_ns = 0;
    std::array<uint8_t, 7> fields{}; // year, month, day, weekday, hour, minute, second
};
struct PhoneRawSend {
    uint64_t at_ns = 0;
    std::vector<uint8_t> bytes;
};
struct PhoneSection : DeviceSection {
    std::vector<PhoneWindow> connected; // empty: connected for the whole run
    double ack_live = 1.0, ack_hourly = 1.0, ack_backlog = 1.0; // probabilities
    double ack_delay_ms = 50.0;
    uint64_t seed = 1;
    std::vector<PhoneSetTime> set_time;
    std::vector<uint64_t> disconnect_notice;
    std::vector<PhoneRawSend> send;
    // The phone's store of hourly records, carried from run to run: read at the start when the
    // file exists, written with what arrived at the end. Empty: the phone keeps nothing.
    std::string store;
};

struct Scenario {
    uint64_t duration_ns = 60 * sim::kNsPerSecond;
    sim::BoardConfig board{};
    AccelerometerSection accelerometer;
    EepromSection eeprom;
    PulseSensorSection pulse_sensor;
    ChargerSection charger;
    BluetoothSection bluetooth;
    TouchSection touch;
    PhoneSection phone;
    // The cell the power model gives the battery life for (summary.json `power`).
    double battery_capacity_mah = kDefaultBatteryMah;
    // A 1.28-inch round watch holds a cell of 180-300 mAh (a 1.3-inch watch of the same kind
    // carries 170-180 mAh); we take 200 mAh (docs/power.md).
    static constexpr double kDefaultBatteryMah = 200.0;
    // The sections whose models have only `present` so far, by name.
    std::map<std::string, DeviceSection> devices;

    // Every device section name, in the order the README documents them.
    static const std::array<const char *, 8> &device_names();
    // Sets the seed of every random source of the scenario (wristsim --seed).
    void set_all_seeds(uint64_t seed);
};

// Reads a scenario from JSON text; `origin` names the source in error messages. Relative file
// names inside it are taken relative to `base_dir`.
Scenario parse_scenario(const std::string &json_text, const std::string &origin,
                        const std::string &base_dir = ".");
Scenario load_scenario(const std::string &path);

} // namespace wristsim
