/*
 * Reads scenarios, durations and seeds from text and refuses bad input with a ScenarioError that
 * says where it stood. load_scenario finds the file's directory and hands its text to
 * parse_scenario, where an ObjectReader passes the sections to read_ functions that fill the
 * matching part of one Scenario in place; a key left out keeps the value already there. A bad
 * duration travels up as BadDuration to the nearest ObjectReader::key, which adds the key's name.
 * Each reader must ask for its known keys before refuse_unknown runs, since that call compares
 * against the names asked for.
 */
#include "scenario.h"

#include "linkproto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace wristsim {

using nlohmann::json;

namespace {

// The units of a duration, with their rank: a compound duration names them largest first,
// each rank at most once ("m" and "min" are the same unit).
struct DurationUnit {
    const char *name;
    int rank;
    double ns;
};
constexpr DurationUnit kDurationUnits[] = {
    {"d", 0, 86400e9}, {"h", 1, 3600e9}, {"m", 2, 60e9},
    {"min", 2, 60e9},  {"s", 3, 1e9},    {"ms", 4, 1e6},
};
// About 11574 days. It lies well below the largest signed 64-bit value, about 9.22e18, so the
// llround in parse_duration cannot overflow once a total has passed this limit.
constexpr double kLongestDurationNs = 1e18;

// A duration that does not parse. The reader of a scenario key catches it to name the file and
// the key it came from; elsewhere it is an ordinary ScenarioError.
struct BadDuration : ScenarioError {
    using ScenarioError::ScenarioError;
};

constexpr const char *kDurationForms = "use forms like 90s, 15m, 2h, 1d, 250ms, 1h30m or 2d12h";

// Marked noreturn because callers go on as if their check had passed, for instance by using the
// unit pointer right after testing it for null.
[[noreturn]] void bad_duration(const std::string &text)
{
    throw BadDuration("bad duration '" + text + "' (" + kDurationForms + ")");
}

// A decimal number at text[pos]: digits, an optional fraction and an optional exponent.
// Returns its length (0: none).
size_t number_length(const std::string &text, size_t pos)
{
    // Counts the digits from an index on, giving 0 at the end of the text. The cast is needed
    // because isdigit is undefined for negative char values, which bytes beyond ASCII can be.
    const auto digits = [&](size_t from) {
        size_t n = 0;
        while (from + n < text.size() && std::isdigit(static_cast<unsigned char>(text[from + n]))) {
            n++;
        }
        return n;
    };
    size_t n = digits(pos);
    // Digits may be missing on one side of the point but not on both: "5." and ".5" have length 2,
    // while "." is no number.
    if (pos + n < text.size() && text[pos + n] == '.') {
        const size_t fraction = digits(pos + n + 1);
        if (n == 0 && fraction == 0) {
            return 0;
        }
        n += 1 + fraction;
    }
    if (n == 0) {
        return 0;
    }
    // The exponent counts only when digits follow the "e". "2e3s" gives length 3, whereas "1e"
    // gives length 1 and leaves "e" to be looked up, and refused, as a unit.
    if (pos + n < text.size() && (text[pos + n] == 'e' || text[pos + n] == 'E')) {
        size_t e = pos + n + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
            e++;
        }
        const size_t exponent = digits(e);
        if (exponent > 0) {
            n = e + exponent - pos;
        }
    }
    return n;
}

} // namespace

// Reads number and unit pairs until the text is used up, adding them together: "1h30m" is 3600e9 +
// 30 * 60e9 = 5400e9 ns. Signs and spaces are refused, because number_length finds no number at
// them and no unit name contains them.
uint64_t parse_duration(const std::string &text)
{
    if (text.empty()) {
        bad_duration(text);
    }
    // The call goes one level deep: with the "s" added, the number no longer spans the whole text.
    // An error found in there quotes the text with its added "s".
    if (number_length(text, 0) == text.size()) {
        return parse_duration(text + "s"); // a plain number counts seconds
    }
    size_t pos = 0;
    int next_rank = 0;
    double total = 0.0;
    uint64_t total_ns = 0;
    while (pos < text.size()) {
        const size_t length = number_length(text, pos);
        if (length == 0) {
            bad_duration(text);
        }
        // Validated above, so strtod reads exactly these characters; an overflow reads as inf.
        const double value = std::strtod(text.substr(pos, length).c_str(), nullptr);
        // A number too large for a double, such as 1e999, arrives here as infinity.
        if (!std::isfinite(value)) {
            bad_duration(text);
        }
        pos += length;
        // The longest run of letters is taken as the unit, so "5min" is looked up as "min" and not
        // as "m" with something left over.
        size_t letters = 0;
        while (pos + letters < text.size() &&
               std::isalpha(static_cast<unsigned char>(text[pos + letters]))) {
            letters++;
        }
        const std::string name = text.substr(pos, letters);
        pos += letters;
        const DurationUnit *unit = nullptr;
        // A unit must be known and must rank below the one before it. In "30m1h" the "m" sets
        // next_rank to 3, and "h" with rank 1 no longer matches. A number without letters, like
        // the 30 in "1h30", has an empty name and fails too.
        for (const DurationUnit &u : kDurationUnits) {
            if (name == u.name && u.rank >= next_rank) {
                unit = &u;
            }
        }
        if (unit == nullptr) {
            bad_duration(text);
        }
        // One past the rank just used, so the same unit cannot come twice, not even as "1m30min",
        // where both names have rank 2.
        next_rank = unit->rank + 1;
        // The sum in double serves the limit test, which has to come before llround. No term is
        // negative, so a total within the limit means that each term is within it as well.
        total += value * unit->ns;
        if (!std::isfinite(total) || total > kLongestDurationNs) {
            bad_duration(text);
        }
        // The result is summed in whole nanoseconds, each term rounded by itself, so that a long
        // duration does not lose its small terms to the precision of a double.
        total_ns += static_cast<uint64_t>(std::llround(value * unit->ns));
    }
    return total_ns;
}

// Tests the rounded result, so a text that is not literally zero but comes to less than half a
// nanosecond is refused too. It throws BadDuration, not a plain ScenarioError, so that
// ObjectReader::key can still add the key's name.
uint64_t parse_run_duration(const std::string &text)
{
    const uint64_t ns = parse_duration(text);
    if (ns == 0) {
        throw BadDuration("bad duration '" + text + "' (a run lasts longer than zero; " +
                          kDurationForms + ")");
    }
    return ns;
}

// Covers the full 64-bit range, unlike seeds inside a scenario, which read_count limits to 2^53.
uint64_t parse_seed(const std::string &text)
{
    // strtoull by itself would skip leading spaces and accept a sign, turning "-1" into a huge
    // value; requiring digits throughout rules that out.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    // strtoull reports overflow through errno but does not clear it on success, so a value left
    // from an earlier call would look like a range error.
    errno = 0;
    const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE) {
        throw ScenarioError("bad seed '" + text + "' (a whole number, 0..2^64-1)");
    }
    return value;
}

// Gives one seed to the three sections that have one, replacing what a scenario set there; call it
// after parsing, as a fresh Scenario would not carry the change.
void Scenario::set_all_seeds(uint64_t seed)
{
    accelerometer.seed = seed;
    pulse_sensor.seed = seed;
    phone.seed = seed;
}

const std::array<const char *, 8> &Scenario::device_names()
{
    static const std::array<const char *, 8> names = {
        "accelerometer", "pulse_sensor", "eeprom",    "charger",
        "touch",         "panel",        "bluetooth", "phone",
    };
    return names;
}

namespace {

// Walks one JSON object, handing each known key to its reader and refusing the rest by name.
class ObjectReader {
  public:
    // Holds the object by reference, so the JSON must outlive the reader. `where` becomes the
    // prefix of its messages, and nested readers are given a longer one, such as "day.json: phone:
    // connected[0]".
    ObjectReader(const json &object, std::string where) : object_(object), where_(std::move(where))
    {
        if (!object_.is_object()) {
            throw ScenarioError(where_ + ": expected an object");
        }
    }

    // Runs `read` at once, and only if the key is there with the right type. Values are therefore
    // taken in the order of the calls in the code, whatever their order in the JSON. To make a key
    // mandatory, the caller sets a flag inside `read` or tests the result afterwards.
    template <typename Fn> void key(const std::string &name, json::value_t type, Fn &&read)
    {
        // Recorded even if the key turns out to be absent or of the wrong type: what counts for
        // refuse_unknown is that the code knows the name.
        seen_.insert(name);
        const auto it = object_.find(name);
        if (it == object_.end()) {
            return;
        }
        // The library keeps integers and floats as different types. Asking for number_float means
        // any number here, so that both 70 and 70.5 are accepted; other types must match exactly.
        const bool matches =
            type == json::value_t::number_float ? it->is_number() : it->type() == type;
        if (!matches) {
            throw ScenarioError(where_ + ": key '" + name + "' must be " + type_name(type) +
                                ", not " + std::string(it->type_name()));
        }
        // Rethrown as a plain ScenarioError, so the key() calls further out let it pass and the
        // prefix is added once. A bad "to" in a phone window reads "day.json: phone: connected[0]:
        // key 'to': bad duration ...".
        try {
            read(*it);
        } catch (const BadDuration &e) {
            throw ScenarioError(where_ + ": key '" + name + "': " + e.what());
        }
    }

    // Call it after the last key(): a known key that has not been asked for yet would be reported
    // as unknown.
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
        case json::value_t::array:
            return "a list";
        default:
            return "of another type";
        }
    }

    const json &object_;
    std::string where_;
    std::set<std::string> seen_;
};

} // namespace

namespace {

// Keys declared as strings reach this with text. The number branch serves list elements that are
// read directly, as in disconnect_notice, where key() has checked the list but not its contents.
uint64_t read_time(const json &v, const std::string &where)
{
    if (v.is_number()) {
        // to_string writes six decimals, so 1.5 becomes "1.500000" and is read as seconds, to the
        // microsecond. A negative number starts with a minus sign, which parse_duration refuses.
        return parse_duration(std::to_string(v.get<double>()));
    }
    if (!v.is_string()) {
        throw ScenarioError(where + " must be a time such as \"90s\"");
    }
    return parse_duration(v.get<std::string>());
}

// Shared by the devices on the I2C bus. Each window must have a positive length, but windows are
// kept as listed, without a test for order or overlap.
std::vector<BusFaultWindow> read_bus_faults(const json &list, const std::string &where)
{
    std::vector<BusFaultWindow> faults;
    for (size_t i = 0; i < list.size(); i++) {
        // The index goes into the prefix, so that an error in the second window is reported at
        // "faults[1]".
        const std::string at = where + "[" + std::to_string(i) + "]";
        BusFaultWindow fault;
        ObjectReader r(list[i], at);
        r.key("kind", json::value_t::string, [&](const json &v) {
            static const std::map<std::string, sim::I2cFault::Kind> kinds = {
                {"nack", sim::I2cFault::Kind::Nack},
                {"bus_error", sim::I2cFault::Kind::BusError},
                {"timeout", sim::I2cFault::Kind::Timeout},
            };
            const auto it = kinds.find(v.get<std::string>());
            if (it == kinds.end()) {
                throw ScenarioError(at + ": key 'kind' must be nack, bus_error or timeout");
            }
            fault.kind = it->second;
        });
        r.key("from", json::value_t::string,
              [&](const json &v) { fault.from_ns = read_time(v, at); });
        r.key("to", json::value_t::string, [&](const json &v) { fault.to_ns = read_time(v, at); });
        r.refuse_unknown();
        // Tested after both keys have been read, so it also covers a window in which one of them
        // was left out and kept its default. Equal times are refused: such a window would be
        // empty.
        if (fault.to_ns <= fault.from_ns) {
            throw ScenarioError(at + ": 'to' must come after 'from'");
        }
        faults.push_back(fault);
    }
    return faults;
}

// Relative paths count from the scenario's directory rather than the working directory: "walk.csv"
// with base "runs" becomes "runs/walk.csv". An empty path stays empty, so that it still reads as
// not given.
std::string resolve(const std::string &path, const std::string &base_dir)
{
    if (path.empty() || path[0] == '/') {
        return path;
    }
    return base_dir + "/" + path;
}

uint8_t read_byte(const json &p, const std::string &where, const std::string &key)
{
    const double v = p.get<double>();
    // The range is tested first because converting an out-of-range double to int is undefined; &&
    // stops before the cast. The comparison then refuses fractions: 2.5 becomes 2 and differs,
    // while 3.0 passes.
    if (!(v >= 0 && v <= 255 && v == static_cast<int>(v))) {
        throw ScenarioError(where + ": key '" + key + "' must be a byte, 0..255");
    }
    return static_cast<uint8_t>(v);
}

// A whole number that a double holds exactly: seeds and counts.
uint64_t read_count(const json &p, const std::string &where, const std::string &key)
{
    const double v = p.get<double>();
    // 9007199254740992 is 2^53; above it a double can no longer represent each whole number. As in
    // read_byte, the range test guards the conversion that follows it.
    if (!(v >= 0 && v <= 9007199254740992.0 &&
          v == static_cast<double>(static_cast<uint64_t>(v)))) {
        throw ScenarioError(where + ": key '" + key + "' must be a whole number, 0..2^53");
    }
    return static_cast<uint64_t>(v);
}

// Fills the section in place. Some values are stored before they are checked, which does no harm:
// a throw abandons the whole Scenario that parse_scenario is building.
void read_accelerometer(const json &v, const std::string &where, const std::string &base_dir,
                        AccelerometerSection &a)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { a.present = p.get<bool>(); });
    r.key("identity", json::value_t::number_float,
          [&](const json &p) { a.identity = read_byte(p, where, "identity"); });
    r.key("seed", json::value_t::number_float,
          [&](const json &p) { a.seed = read_count(p, where, "seed"); });
    r.key("noise", json::value_t::number_float, [&](const json &p) {
        a.noise = p.get<double>();
        if (!(a.noise >= 0)) {
            throw ScenarioError(where + ": key 'noise' must not be negative");
        }
    });
    r.key("up", json::value_t::array, [&](const json &p) {
        // key() has checked only that this is a list, so its length and the type of its elements
        // are tested here, before get<double> is called on them.
        if (p.size() != 3 || !p[0].is_number() || !p[1].is_number() || !p[2].is_number()) {
            throw ScenarioError(where + ": key 'up' must be three numbers");
        }
        a.up = {p[0].get<double>(), p[1].get<double>(), p[2].get<double>()};
    });
    r.key("csv", json::value_t::string,
          [&](const json &p) { a.csv = resolve(p.get<std::string>(), base_dir); });
    r.key("steps_true", json::value_t::number_float,
          [&](const json &p) { a.steps_true = read_count(p, where, "steps_true"); });
    r.key("activity", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": activity[" + std::to_string(i) + "]";
            Activity act;
            // Tells a missing 'to' from one that was given, so that an activity cannot silently
            // end at a default time. 'from' has no such flag and may be left out.
            bool has_to = false;
            ObjectReader seg(list[i], at);
            seg.key("kind", json::value_t::string, [&](const json &k) {
                const std::string kind = k.get<std::string>();
                if (kind == "rest") {
                    act.kind = Activity::Kind::rest;
                } else if (kind == "walk") {
                    act.kind = Activity::Kind::walk;
                } else if (kind == "run") {
                    act.kind = Activity::Kind::run;
                } else {
                    throw ScenarioError(at + ": key 'kind' must be rest, walk or run");
                }
            });
            seg.key("from", json::value_t::string,
                    [&](const json &t) { act.from_ns = read_time(t, at); });
            seg.key("to", json::value_t::string, [&](const json &t) {
                act.to_ns = read_time(t, at);
                has_to = true;
            });
            seg.key("cadence", json::value_t::number_float, [&](const json &c) {
                act.cadence = c.get<double>();
                // Both ends are excluded. Since 0 cannot be given, the test below can take a
                // cadence of 0 as one that was not set.
                if (!(act.cadence > 0 && act.cadence < 10)) {
                    throw ScenarioError(at + ": key 'cadence' must lie in 0..10 steps per second");
                }
            });
            seg.refuse_unknown();
            if (!has_to || act.to_ns <= act.from_ns) {
                throw ScenarioError(at + ": needs 'to' after 'from'");
            }
            // Waits until the keys are read, as it depends on two of them. A rest may go without a
            // cadence.
            if (act.kind != Activity::Kind::rest && act.cadence == 0.0) {
                throw ScenarioError(at + ": a walk or run needs a 'cadence'");
            }
            // Comparing with the last activity is enough, because those before it passed the same
            // test. Activities may touch: 0s to 60s followed by 60s to 90s is accepted.
            if (!a.activity.empty() && act.from_ns < a.activity.back().to_ns) {
                throw ScenarioError(at + ": activities must be in time order without overlap");
            }
            a.activity.push_back(act);
        }
    });
    r.key("faults", json::value_t::array,
          [&](const json &p) { a.faults = read_bus_faults(p, where + ": faults"); });
    r.refuse_unknown();
    // Both describe the motion, so one must be chosen. An empty activity list counts as not given
    // and may stand beside a csv.
    if (!a.csv.empty() && !a.activity.empty()) {
        throw ScenarioError(where + ": give either 'csv' or 'activity', not both");
    }
}

// Fills the EEPROM's section; `image` is a path and follows the same rule for relative paths as
// the csv files.
void read_eeprom(const json &v, const std::string &where, const std::string &base_dir,
                 EepromSection &e)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { e.present = p.get<bool>(); });
    r.key("write_cycle_ms", json::value_t::number_float, [&](const json &p) {
        e.write_cycle_ms = p.get<double>();
        // Both ends are allowed, so a write cycle of 0 ms can be set.
        if (!(e.write_cycle_ms >= 0 && e.write_cycle_ms <= 1000)) {
            throw ScenarioError(where + ": key 'write_cycle_ms' must lie in 0..1000");
        }
    });
    r.key("stuck_busy", json::value_t::boolean,
          [&](const json &p) { e.stuck_busy = p.get<bool>(); });
    r.key("image", json::value_t::string,
          [&](const json &p) { e.image = resolve(p.get<std::string>(), base_dir); });
    r.key("faults", json::value_t::array,
          [&](const json &p) { e.faults = read_bus_faults(p, where + ": faults"); });
    r.refuse_unknown();
}

double read_non_negative(const json &p, const std::string &where, const std::string &key)
{
    const double v = p.get<double>();
    if (!(v >= 0)) {
        throw ScenarioError(where + ": key '" + key + "' must not be negative");
    }
    return v;
}

// Reads the sensor's optical settings and the heart rate it is to show. The rate comes either as
// one number or as a profile, and both end up in the same list of points.
void read_pulse_sensor(const json &v, const std::string &where, const std::string &base_dir,
                       PulseSensorSection &s)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { s.present = p.get<bool>(); });
    r.key("identity", json::value_t::number_float,
          [&](const json &p) { s.identity = read_byte(p, where, "identity"); });
    r.key("heart_rate", json::value_t::number_float, [&](const json &p) {
        // A constant rate is stored as a profile with a single point at time 0, so that users of
        // the list need not tell the two forms apart.
        s.heart_rate = {{0, read_non_negative(p, where, "heart_rate")}};
    });
    r.key("profile", json::value_t::array, [&](const json &list) {
        // Drops the default points, or the one a 'heart_rate' key has just stored. As 'profile' is
        // read second, it wins when a scenario gives both.
        s.heart_rate.clear();
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": profile[" + std::to_string(i) + "]";
            HeartRatePoint point;
            ObjectReader pr(list[i], at);
            pr.key("at", json::value_t::string,
                   [&](const json &t) { point.at_ns = read_time(t, at); });
            pr.key("bpm", json::value_t::number_float, [&](const json &b) {
                point.bpm = b.get<double>();
                if (!(point.bpm >= 20 && point.bpm <= 250)) {
                    throw ScenarioError(at + ": key 'bpm' must lie in 20..250");
                }
            });
            pr.refuse_unknown();
            // Times must strictly rise: two points at the same moment would give two rates for it.
            if (!s.heart_rate.empty() && point.at_ns <= s.heart_rate.back().at_ns) {
                throw ScenarioError(at + ": profile points must be in time order");
            }
            s.heart_rate.push_back(point);
        }
        // The list was cleared above, so an empty profile would leave the sensor without a heart
        // rate.
        if (s.heart_rate.empty()) {
            throw ScenarioError(where + ": key 'profile' needs at least one point");
        }
    });
    r.key("csv", json::value_t::string,
          [&](const json &p) { s.csv = resolve(p.get<std::string>(), base_dir); });
    r.key("ref_bpm", json::value_t::number_float,
          [&](const json &p) { s.ref_bpm = p.get<double>(); });
    r.key("dc_level", json::value_t::number_float,
          [&](const json &p) { s.dc_level = read_non_negative(p, where, "dc_level"); });
    r.key("pulse_amplitude", json::value_t::number_float, [&](const json &p) {
        s.pulse_amplitude = read_non_negative(p, where, "pulse_amplitude");
    });
    r.key("noise", json::value_t::number_float,
          [&](const json &p) { s.noise = read_non_negative(p, where, "noise"); });
    r.key("seed", json::value_t::number_float,
          [&](const json &p) { s.seed = read_count(p, where, "seed"); });
    r.key("motion", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": motion[" + std::to_string(i) + "]";
            MotionWindow m;
            ObjectReader mr(list[i], at);
            mr.key("from", json::value_t::string,
                   [&](const json &t) { m.from_ns = read_time(t, at); });
            mr.key("to", json::value_t::string, [&](const json &t) { m.to_ns = read_time(t, at); });
            mr.key("amplitude", json::value_t::number_float,
                   [&](const json &a) { m.amplitude = read_non_negative(a, at, "amplitude"); });
            mr.key("frequency", json::value_t::number_float,
                   [&](const json &f) { m.frequency = read_non_negative(f, at, "frequency"); });
            mr.refuse_unknown();
            // As with bus faults, a window needs a positive length, while windows may overlap or
            // come in any order.
            if (m.to_ns <= m.from_ns) {
                throw ScenarioError(at + ": 'to' must come after 'from'");
            }
            s.motion.push_back(m);
        }
    });
    r.key("faults", json::value_t::array,
          [&](const json &p) { s.faults = read_bus_faults(p, where + ": faults"); });
    r.refuse_unknown();
}

// Reads two separate kinds of trouble: `events` sets fault bits at given times, while `faults`
// disturbs the bus transfers.
void read_charger(const json &v, const std::string &where, ChargerSection &c)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { c.present = p.get<bool>(); });
    r.key("events", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": events[" + std::to_string(i) + "]";
            ChargerFault f;
            ObjectReader er(list[i], at);
            er.key("at", json::value_t::string, [&](const json &t) { f.at_ns = read_time(t, at); });
            // The byte is kept as given; its bits are not interpreted here. Events stay in the
            // order listed, and their times are not compared.
            er.key("fault", json::value_t::number_float,
                   [&](const json &b) { f.bits = read_byte(b, at, "fault"); });
            er.refuse_unknown();
            c.events.push_back(f);
        }
    });
    r.key("faults", json::value_t::array,
          [&](const json &p) { c.faults = read_bus_faults(p, where + ": faults"); });
    r.refuse_unknown();
}

void read_bluetooth(const json &v, const std::string &where, BluetoothSection &bt)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { bt.present = p.get<bool>(); });
    r.key("line_errors", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": line_errors[" + std::to_string(i) + "]";
            LineErrorAt e;
            // An entry without a kind would otherwise inject whichever error the default stands
            // for, so leaving it out is refused below.
            bool has_kind = false;
            ObjectReader er(list[i], at);
            er.key("at", json::value_t::string, [&](const json &t) { e.at_ns = read_time(t, at); });
            er.key("kind", json::value_t::string, [&](const json &k) {
                static const std::map<std::string, sim::LineError> kinds = {
                    {"framing", sim::LineError::framing},
                    {"noise", sim::LineError::noise},
                    {"overrun", sim::LineError::overrun},
                };
                const auto it = kinds.find(k.get<std::string>());
                if (it == kinds.end()) {
                    throw ScenarioError(at + ": key 'kind' must be framing, noise or overrun");
                }
                e.kind = it->second;
                has_kind = true;
            });
            er.refuse_unknown();
            if (!has_kind) {
                throw ScenarioError(at + ": needs a 'kind'");
            }
            bt.line_errors.push_back(e);
        }
    });
    r.refuse_unknown();
}

// Works like read_byte with a wider range: the limits are tested before the cast, and a fraction
// such as 10.5 is refused. The result fits the 16-bit field.
uint16_t read_coordinate(const json &p, const std::string &where, const std::string &key)
{
    const double v = p.get<double>();
    if (!(v >= 0 && v <= 4095 && v == static_cast<int>(v))) {
        throw ScenarioError(where + ": key '" + key + "' must be a whole number, 0..4095");
    }
    return static_cast<uint16_t>(v);
}

void read_touch(const json &v, const std::string &where, TouchSection &t)
{
    ObjectReader r(v, where);
    r.key("present", json::value_t::boolean, [&](const json &p) { t.present = p.get<bool>(); });
    r.key("identity", json::value_t::number_float,
          [&](const json &p) { t.identity = read_byte(p, where, "identity"); });
    r.key("revision", json::value_t::number_float,
          [&](const json &p) { t.revision = read_byte(p, where, "revision"); });
    r.key("gestures", json::value_t::array, [&](const json &list) {
        using Kind = TouchGesture::Kind;
        // Static, so the table is built once, on first use, and not again for each gesture.
        static const std::map<std::string, Kind> kinds = {
            {"up", Kind::up},
            {"down", Kind::down},
            {"left", Kind::left},
            {"right", Kind::right},
            {"click", Kind::click},
            {"double_click", Kind::double_click},
            {"long_press", Kind::long_press},
        };
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": gestures[" + std::to_string(i) + "]";
            TouchGesture g;
            // Time and kind have to be given, whereas x and y may be left out and keep the
            // defaults of TouchGesture.
            bool has_at = false, has_kind = false;
            ObjectReader gr(list[i], at);
            gr.key("at", json::value_t::string, [&](const json &p) {
                g.at_ns = read_time(p, at);
                has_at = true;
            });
            gr.key("gesture", json::value_t::string, [&](const json &p) {
                const auto it = kinds.find(p.get<std::string>());
                if (it == kinds.end()) {
                    throw ScenarioError(at + ": key 'gesture' must be up, down, left, right, "
                                             "click, double_click or long_press");
                }
                g.kind = it->second;
                has_kind = true;
            });
            gr.key("x", json::value_t::number_float,
                   [&](const json &p) { g.x = read_coordinate(p, at, "x"); });
            gr.key("y", json::value_t::number_float,
                   [&](const json &p) { g.y = read_coordinate(p, at, "y"); });
            gr.refuse_unknown();
            if (!has_at || !has_kind) {
                throw ScenarioError(at + ": needs 'at' and 'gesture'");
            }
            // Equal times are accepted, unlike in a heart rate profile: two gestures at 5s both
            // stay, in the order listed.
            if (!t.gestures.empty() && g.at_ns < t.gestures.back().at_ns) {
                throw ScenarioError(at + ": gestures must be in time order");
            }
            t.gestures.push_back(g);
        }
    });
    r.key("faults", json::value_t::array,
          [&](const json &p) { t.faults = read_bus_faults(p, where + ": faults"); });
    r.refuse_unknown();
}

// Both 0 and 1 are valid, so a scenario can rule a reply out or make it certain.
double read_probability(const json &p, const std::string &where, const std::string &key)
{
    const double v = p.get<double>();
    if (!(v >= 0 && v <= 1)) {
        throw ScenarioError(where + ": key '" + key + "' must be a probability, 0..1");
    }
    return v;
}

// Reads the script that the phone of a batch run follows: when it is in range, how it
// acknowledges, and what it sends at which times.
void read_phone(const json &v, const std::string &where, const std::string &base_dir,
                PhoneSection &ph)
{
    ObjectReader r(v, where);
    r.key("store", json::value_t::string,
          [&](const json &p) { ph.store = resolve(p.get<std::string>(), base_dir); });
    r.key("present", json::value_t::boolean, [&](const json &p) { ph.present = p.get<bool>(); });
    r.key("connected", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": connected[" + std::to_string(i) + "]";
            PhoneWindow w;
            ObjectReader wr(list[i], at);
            wr.key("from", json::value_t::string,
                   [&](const json &t) { w.from_ns = read_time(t, at); });
            wr.key("to", json::value_t::string, [&](const json &t) { w.to_ns = read_time(t, at); });
            wr.refuse_unknown();
            if (w.to_ns <= w.from_ns) {
                throw ScenarioError(at + ": 'to' must come after 'from'");
            }
            // Windows may touch but not overlap. The order of the tests matters: since the new
            // window is known to have a positive length, its end can serve as the bound for the
            // next one.
            if (!ph.connected.empty() && w.from_ns < ph.connected.back().to_ns) {
                throw ScenarioError(at + ": windows must be in time order without overlap");
            }
            ph.connected.push_back(w);
        }
    });
    // The probabilities differ by kind of frame while one delay serves them all. A kind left out
    // keeps its default, so a scenario can change a single one.
    r.key("ack", json::value_t::object, [&](const json &a) {
        const std::string at = where + ": ack";
        ObjectReader ar(a, at);
        ar.key("live", json::value_t::number_float,
               [&](const json &p) { ph.ack_live = read_probability(p, at, "live"); });
        ar.key("hourly", json::value_t::number_float,
               [&](const json &p) { ph.ack_hourly = read_probability(p, at, "hourly"); });
        ar.key("backlog", json::value_t::number_float,
               [&](const json &p) { ph.ack_backlog = read_probability(p, at, "backlog"); });
        ar.key("delay_ms", json::value_t::number_float, [&](const json &p) {
            ph.ack_delay_ms = p.get<double>();
            // At most one minute, both ends included.
            if (!(ph.ack_delay_ms >= 0 && ph.ack_delay_ms <= 60000)) {
                throw ScenarioError(at + ": key 'delay_ms' must lie in 0..60000");
            }
        });
        ar.refuse_unknown();
    });
    r.key("seed", json::value_t::number_float,
          [&](const json &p) { ph.seed = read_count(p, where, "seed"); });
    r.key("set_time", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": set_time[" + std::to_string(i) + "]";
            PhoneSetTime st;
            std::string text;
            // 0 means that the entry named no weekday; one that is given lies in 1..7, so the two
            // cannot be confused.
            int weekday = 0;
            ObjectReader sr(list[i], at);
            sr.key("at", json::value_t::string,
                   [&](const json &t) { st.at_ns = read_time(t, at); });
            sr.key("time", json::value_t::string,
                   [&](const json &t) { text = t.get<std::string>(); });
            sr.key("weekday", json::value_t::number_float, [&](const json &w) {
                // read_byte comes first, so that fractions and values beyond a byte are refused
                // before the narrower range is tested.
                const uint8_t day = read_byte(w, at, "weekday");
                if (day < 1 || day > 7) {
                    throw ScenarioError(at + ": key 'weekday' must lie in 1..7");
                }
                weekday = day;
            });
            sr.refuse_unknown();
            // Parsed after both keys have been read, because the calendar time is checked together
            // with the weekday. For this reason the 'time' callback merely keeps the text.
            const auto t = linkproto::parse_calendar(text, weekday);
            if (!t) {
                throw ScenarioError(at +
                                    ": key 'time' must be a calendar time \"YY-MM-DD HH:MM:SS\"");
            }
            // The order matters: the weekday stands between the day and the hour, not at the end.
            st.fields = {static_cast<uint8_t>(t->year),  static_cast<uint8_t>(t->month),
                         static_cast<uint8_t>(t->day),   static_cast<uint8_t>(t->weekday),
                         static_cast<uint8_t>(t->hour),  static_cast<uint8_t>(t->minute),
                         static_cast<uint8_t>(t->second)};
            ph.set_time.push_back(st);
        }
    });
    r.key("disconnect_notice", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            // The elements are read without a key() of their own, so a bad duration is reported
            // under 'disconnect_notice' without its index; the index appears when an element is
            // neither a number nor a string.
            ph.disconnect_notice.push_back(
                read_time(list[i], where + ": disconnect_notice[" + std::to_string(i) + "]"));
        }
    });
    r.key("send", json::value_t::array, [&](const json &list) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string at = where + ": send[" + std::to_string(i) + "]";
            PhoneRawSend raw;
            ObjectReader sr(list[i], at);
            sr.key("at", json::value_t::string,
                   [&](const json &t) { raw.at_ns = read_time(t, at); });
            sr.key("bytes", json::value_t::array, [&](const json &b) {
                for (const json &byte : b) {
                    // key() checks the list but not what is in it, and get<double> on another type
                    // would throw the library's own exception instead of a ScenarioError.
                    if (!byte.is_number()) {
                        throw ScenarioError(at + ": key 'bytes' must be a list of bytes, 0..255");
                    }
                    raw.bytes.push_back(read_byte(byte, at, "bytes"));
                }
            });
            sr.refuse_unknown();
            // Catches a missing 'bytes' key as well as an empty list, as both leave nothing to
            // send.
            if (raw.bytes.empty()) {
                throw ScenarioError(at + ": key 'bytes' needs at least one byte");
            }
            ph.send.push_back(raw);
        }
    });
    r.refuse_unknown();
}

} // namespace

// Builds the Scenario section by section from its defaults and returns it only if the whole text
// was accepted. `origin` starts the messages; `base_dir` goes to the sections that hold paths.
Scenario parse_scenario(const std::string &json_text, const std::string &origin,
                        const std::string &base_dir)
{
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception &e) { // syntax, or a number beyond a double's range
        throw ScenarioError(origin + ": not valid JSON: " + e.what());
    }

    Scenario scenario;
    ObjectReader top(root, origin);
    top.key("duration", json::value_t::string, [&](const json &v) {
        // Uses the stricter form of the parser, as a run of zero length is refused; a time inside
        // a section may be 0.
        scenario.duration_ns = parse_run_duration(v.get<std::string>());
    });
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
    top.key("accelerometer", json::value_t::object, [&](const json &v) {
        // The section is passed by reference and filled directly. The longer prefix places an
        // error in the section, as in "day.json: accelerometer: unknown key 'nois'".
        read_accelerometer(v, origin + ": accelerometer", base_dir, scenario.accelerometer);
    });
    top.key("eeprom", json::value_t::object,
            [&](const json &v) { read_eeprom(v, origin + ": eeprom", base_dir, scenario.eeprom); });
    top.key("pulse_sensor", json::value_t::object, [&](const json &v) {
        read_pulse_sensor(v, origin + ": pulse_sensor", base_dir, scenario.pulse_sensor);
    });
    top.key("charger", json::value_t::object,
            [&](const json &v) { read_charger(v, origin + ": charger", scenario.charger); });
    top.key("bluetooth", json::value_t::object,
            [&](const json &v) { read_bluetooth(v, origin + ": bluetooth", scenario.bluetooth); });
    top.key("touch", json::value_t::object,
            [&](const json &v) { read_touch(v, origin + ": touch", scenario.touch); });
    top.key("phone", json::value_t::object,
            [&](const json &v) { read_phone(v, origin + ": phone", base_dir, scenario.phone); });
    top.key("battery", json::value_t::object, [&](const json &v) {
        ObjectReader battery(v, origin + ": battery");
        battery.key("capacity_mah", json::value_t::number_float, [&](const json &c) {
            const double mah = c.get<double>();
            // 0 is excluded here, while the upper limit itself is allowed.
            if (!(mah > 0.0 && mah <= 100000.0)) {
                throw ScenarioError(origin + ": key 'battery.capacity_mah' must lie in 0..100000");
            }
            scenario.battery_capacity_mah = mah;
        });
        battery.refuse_unknown();
    });
    // Handles the devices whose section has nothing but 'present'; with the names skipped below,
    // that leaves the panel.
    for (const char *name : Scenario::device_names()) {
        const std::string n = name;
        // These were read above by their own functions. Without the skip they would be read again
        // by a reader that knows only 'present' and would refuse their other keys. A device that
        // gains its own reader must be added here.
        if (n == "accelerometer" || n == "eeprom" || n == "pulse_sensor" || n == "charger" ||
            n == "bluetooth" || n == "touch" || n == "phone") {
            continue;
        }
        DeviceSection section;
        top.key(name, json::value_t::object, [&](const json &v) {
            ObjectReader device(v, origin + ": " + name);
            device.key("present", json::value_t::boolean,
                       [&](const json &p) { section.present = p.get<bool>(); });
            device.refuse_unknown();
        });
        // Stored whether or not the scenario names the device, so a lookup by name finds an entry
        // with the defaults.
        scenario.devices[name] = section;
    }
    // Has to stay last, after the loop too, since the loop is what makes 'panel' a known key.
    top.refuse_unknown();
    return scenario;
}

Scenario load_scenario(const std::string &path)
{
    // With an error_code is_directory does not throw. For a path it cannot examine it returns
    // false, and the attempt to open the file below reports the reason.
    std::error_code ec;
    // On Linux a directory can be opened for reading and fails only when read, which would leave
    // an empty text and a misleading complaint about JSON.
    if (std::filesystem::is_directory(path, ec)) {
        throw ScenarioError(path + ": cannot open: " + std::strerror(EISDIR));
    }
    // Cleared so that a reason left by an earlier call is not blamed for this failure; if it is
    // still 0 afterwards, the message goes without a reason.
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        // Saved at once, because building the message may itself change errno.
        const int why = errno;
        throw ScenarioError(path + ": cannot open" +
                            (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare name such as "day.json" has an empty parent path. It is replaced by "." because
    // resolve would otherwise turn "walk.csv" into "/walk.csv", a path from the root.
    return parse_scenario(text.str(), path, dir.empty() ? "." : dir);
}

} // namespace wristsim
