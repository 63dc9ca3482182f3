// A wristsim scenario: the board's settings, fault injection and one section per device model.
// Scenarios are JSON; every key is checked, so a misspelt key or a wrong type is refused by name.
#pragma once

#include "board/board.h"

#include <cstdint>
#include <map>
#include <array>
#include <stdexcept>
#include <string>

namespace wristsim {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses "90s", "15m", "2h", "1d", "250ms" or a plain number of seconds into nanoseconds.
uint64_t parse_duration(const std::string &text);

// A device section. Each model adds its own keys beside `present`.
struct DeviceSection {
    bool present = true;
};

struct Scenario {
    uint64_t duration_ns = 60 * sim::kNsPerSecond;
    sim::BoardConfig board{};
    // Device sections, by name: accelerometer, pulse_sensor, eeprom, charger, touch, panel,
    // bluetooth, phone.
    std::map<std::string, DeviceSection> devices;

    // The known device section names, in the order the README documents them.
    static const std::array<const char *, 8> &device_names();
};

// Reads a scenario from JSON text; `origin` names the source in error messages.
Scenario parse_scenario(const std::string &json_text, const std::string &origin);
Scenario load_scenario(const std::string &path);

} // namespace wristsim
