/*
 * Turns scenario JSON into a Scenario, refusing with a ScenarioError whatever it does not
 * recognise. load_scenario reads the file and passes its text to parse_scenario, with the path as
 * the name that opens each message. There an ObjectReader is built for an object, asked for the
 * known keys one by one, and last told to refuse the rest; nested objects get a reader of their
 * own with a longer prefix. Keys that are absent leave the Scenario's default in place.
 */
#include "scenario.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace wristsim {

using nlohmann::json;

uint64_t parse_duration(const std::string &text)
{
    // Receives the count of characters stod consumed, so that what follows the number can be taken
    // as the unit: "15m" gives 15 with used = 2, then "m", hence 15 * 60e9 = 900e9 ns.
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception &) {
        throw ScenarioError("bad duration '" + text + "' (use forms like 90s, 15m, 2h, 1d)");
    }
    const std::string unit = text.substr(used);
    static const std::map<std::string, double> units = {
        {"", 1e9}, {"s", 1e9}, {"ms", 1e6}, {"m", 60e9}, {"min", 60e9}, {"h", 3600e9}, {"d", 86400e9},
    };
    const auto it = units.find(unit);
    // stod also accepts words such as "inf" and "nan", and a minus sign, so the value is tested
    // here as well as the unit.
    if (it == units.end() || !std::isfinite(value) || value < 0 || value * it->second > 1e19) {
        throw ScenarioError("bad duration '" + text + "' (use forms like 90s, 15m, 2h, 1d)");
    }
    return static_cast<uint64_t>(std::llround(value * it->second));
}

const std::array<const char *, 8> &Scenario::device_names()
{
    static const std::array<const char *, 8> names = {
        "accelerometer", "pulse_sensor", "eeprom", "charger", "touch", "panel", "bluetooth", "phone",
    };
    return names;
}

namespace {

// Walks one JSON object, handing each known key to its reader and refusing the rest by name.
class ObjectReader {
  public:
    // Keeps a reference to the object, not a copy: the JSON value must outlive the reader.
    ObjectReader(const json &object, std::string where) : object_(object), where_(std::move(where))
    {
        if (!object_.is_object()) {
            throw ScenarioError(where_ + ": expected an object");
        }
    }

    template <typename Fn> void key(const std::string &name, json::value_t type, Fn &&read)
    {
        // Noted before the lookup, so the name counts as known whether or not the object has it;
        // refuse_unknown relies on this.
        seen_.insert(name);
        const auto it = object_.find(name);
        if (it == object_.end()) {
            return;
        }
        // number_float stands for a number of either form: the library gives 32000 an integer type
        // and 32000.5 a float type, and both must pass for a key such as lsi_hz.
        const bool matches = type == json::value_t::number_float ? it->is_number()
                                                                  : it->type() == type;
        if (!matches) {
            throw ScenarioError(where_ + ": key '" + name + "' must be " + type_name(type) +
                                ", not " + std::string(it->type_name()));
        }
        read(*it);
    }

    void refuse_unknown() const
    {
        for (const auto &[name, value] : object_.items()) {
            if (seen_.count(name) == 0) {
                throw ScenarioError(where_ + ": unknown key '" + name + "'");
            }
        }
    }

  private:
    static std::string type_name(json::value_t type)
    {
        switch (type) {
        case json::value_t::boolean:
            return "a boolean";
        case json::value_t::number_float:
            return "a number";
        case json::value_t::string:
            return "a string";
        case json::value_t::object:
            return "an object";
        default:
            return "of another type";
        }
    }

    const json &object_;
    std::string where_;
    std::set<std::string> seen_;
};

} // namespace

Scenario parse_scenario(const std::string &json_text, const std::string &origin)
{
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::parse_error &e) {
        throw ScenarioError(origin + ": not valid JSON: " + e.what());
    }

    Scenario scenario;
    ObjectReader top(root, origin);
    top.key("duration", json::value_t::string,
            [&](const json &v) { scenario.duration_ns = parse_duration(v.get<std::string>()); });
    top.key("lsi_hz", json::value_t::number_float, [&](const json &v) {
        const double hz = v.get<double>();
        if (!(hz >= 1000.0 && hz <= 100000.0)) {
            throw ScenarioError(origin + ": key 'lsi_hz' must lie in 1000..100000");
        }
        scenario.board.lsi_hz = hz;
    });
    top.key("debugger_attached", json::value_t::boolean,
            [&](const json &v) { scenario.board.debugger_attached = v.get<bool>(); });
    top.key("faults", json::value_t::object, [&](const json &v) {
        ObjectReader faults(v, origin + ": faults");
        faults.key("pll_fails_to_lock", json::value_t::boolean,
                   [&](const json &f) { scenario.board.pll_fails_to_lock = f.get<bool>(); });
        faults.refuse_unknown();
    });
    // Devices share one shape here, so a single loop reads them. The section is stored even when
    // the JSON does not name the device, which gives `devices` an entry for each known name, with
    // present = true by default.
    for (const char *name : Scenario::device_names()) {
        DeviceSection section;
        top.key(name, json::value_t::object, [&](const json &v) {
            ObjectReader device(v, origin + ": " + name);
            device.key("present", json::value_t::boolean,
                       [&](const json &p) { section.present = p.get<bool>(); });
            device.refuse_unknown();
        });
        scenario.devices[name] = section;
    }
    // Must follow the last top.key call, or keys not yet asked for would be refused as unknown.
    top.refuse_unknown();
    return scenario;
}

Scenario load_scenario(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw ScenarioError(path + ": cannot open");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_scenario(text.str(), path);
}

} // namespace wristsim
