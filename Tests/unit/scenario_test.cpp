// Scenario files and durations: what wristsim accepts, and that it refuses the rest by name.
#include "scenario.h"

#include <gtest/gtest.h>

using wristsim::parse_duration;
using wristsim::parse_scenario;
using wristsim::ScenarioError;

// A duration is a number with a unit, or several such parts from the largest unit down, added up
// in nanoseconds.
TEST(Duration, AcceptsSimpleAndCompoundForms)
{
    constexpr uint64_t s = sim::kNsPerSecond;
    // A number without a unit counts as seconds. Fractions and exponents are accepted, also inside
    // a compound: 0.5h15m is 1800 + 900 = 2700 s. A zero part such as 0m may stand in the middle.
    // The longest form adds 86400 + 3600 + 60 + 1 = 90061 s and one millisecond.
    const std::pair<const char *, uint64_t> cases[] = {
        {"90s", 90 * s},
        {"2h", 7200 * s},
        {"15m", 900 * s},
        {"15min", 900 * s},
        {"1d", 86400 * s},
        {"250ms", 250 * sim::kNsPerMs},
        {"1.5s", 1500 * sim::kNsPerMs},
        {"42", 42 * s},
        {"42.000000", 42 * s}, // a number in a scenario, as the reader passes it on
        {"0", 0},
        {"1e3s", 1000 * s},
        {"1h30m", 5400 * s},
        {"2d12h", 216000 * s},
        {"1m30s", 90 * s},
        {"1h0m5s", 3605 * s},
        {"1m30s500ms", 90 * s + 500 * sim::kNsPerMs},
        {"1d1h1min1s1ms", 90061 * s + sim::kNsPerMs},
        {"0.5h15m", 2700 * s},
        {"30d", 30 * 86400 * s},
    };
    for (const auto &[text, ns] : cases) {
        EXPECT_EQ(parse_duration(text), ns) << text;
    }
}

TEST(Duration, RefusesNonsense)
{
    // Units must get strictly smaller, so 30m1h, 1h1h and 1m1min (one unit under two names) fail,
    // and a part without a unit is good only alone, so 1h30 fails. Signs, blanks, hex, inf and nan
    // are refused although strtod would read them. 40000000d is well formed, but its 3.456e21 ns
    // exceed the 1.8e19 that 64 bits hold, so it must be refused, not wrapped.
    for (const char *text :
         {"",       "s",       "10x",   "-5s", "ten", "1e30d",     "1h30",     "30m1h",  "1h1h",
          "1m1min", "1min30m", "1ms1s", "h1",  "1 h", " 5s",       "+5s",      "5s ",    "0x10s",
          "inf",    "nans",    ".s",    "1e",  "1hs", "40000000d", "2d12h-1s", "1e999s", "1e400"}) {
        EXPECT_THROW(parse_duration(text), ScenarioError) << text;
    }
}

TEST(Seed, TakesWholeNumbersOnly)
{
    EXPECT_EQ(wristsim::parse_seed("0"), 0u);
    EXPECT_EQ(wristsim::parse_seed("42"), 42u);
    // The largest 64-bit value must come through exactly, which a detour through a double would
    // not allow. One more, in the list below, has to be refused instead of wrapping to 0, and "-1"
    // must not turn into a huge seed.
    EXPECT_EQ(wristsim::parse_seed("18446744073709551615"), UINT64_MAX);
    for (const char *text : {"", "-1", "1.5", "12a", " 7", "18446744073709551616", "0x10"}) {
        EXPECT_THROW(wristsim::parse_seed(text), ScenarioError) << text;
    }
}

TEST(Seed, OverridesEverySeedOfTheScenario)
{
    // Both sections bring seeds of their own, so the test shows that set_all_seeds replaces values
    // the file gave and not just defaults. It has to be called after parsing.
    wristsim::Scenario scenario =
        parse_scenario(R"({"accelerometer": {"seed": 3}, "pulse_sensor": {"seed": 4}})", "seeds");
    scenario.set_all_seeds(99);
    EXPECT_EQ(scenario.accelerometer.seed, 99u);
    EXPECT_EQ(scenario.pulse_sensor.seed, 99u);
}

TEST(Scenario, ReadsTheBoardFrame)
{
    // lsi_hz, debugger_attached and the top-level "faults" belong to the board, though they stand
    // at the root of the file. This "faults" is an object of switches, unlike the lists of timed
    // faults inside the touch and accelerometer sections.
    const wristsim::Scenario s = parse_scenario(R"({
        "duration": "2h", "lsi_hz": 38000, "debugger_attached": false,
        "faults": {"pll_fails_to_lock": true},
        "eeprom": {"present": false}
    })",
                                                "test");
    EXPECT_EQ(s.duration_ns, 7200 * sim::kNsPerSecond);
    EXPECT_DOUBLE_EQ(s.board.lsi_hz, 38000.0);
    EXPECT_FALSE(s.board.debugger_attached);
    EXPECT_TRUE(s.board.pll_fails_to_lock);
    EXPECT_FALSE(s.eeprom.present);
    EXPECT_TRUE(s.accelerometer.present) << "sections default to present";
    EXPECT_TRUE(s.touch.present);
}

TEST(Scenario, ReadsTheTouchSection)
{
    // JSON has no hex numbers, so the identity 0xB6 is written as 182. Two gestures share the time
    // 12s: time order allows equal times and refuses only a step back. 4095 and 0 are the two ends
    // of the coordinate range.
    const wristsim::Scenario s = parse_scenario(R"({"touch": {
        "identity": 182, "revision": 7,
        "gestures": [{"at": "8s", "gesture": "down"},
                     {"at": "12s", "gesture": "click", "x": 168, "y": 165},
                     {"at": "12s", "gesture": "long_press", "x": 4095, "y": 0}],
        "faults": [{"kind": "nack", "from": "1s", "to": "2s"}]}})",
                                                "test");
    const wristsim::TouchSection &t = s.touch;
    EXPECT_EQ(t.identity, 0xB6);
    EXPECT_EQ(t.revision, 7);
    // An ASSERT ends the test here if the count is wrong, so the indexing below cannot run past
    // the end of the vector.
    ASSERT_EQ(t.gestures.size(), 3u);
    EXPECT_EQ(t.gestures[0].kind, wristsim::TouchGesture::Kind::down);
    EXPECT_EQ(t.gestures[0].x, 120) << "the centre when not given";
    EXPECT_EQ(t.gestures[1].at_ns, 12 * sim::kNsPerSecond);
    EXPECT_EQ(t.gestures[1].x, 168);
    EXPECT_EQ(static_cast<int>(t.gestures[2].kind), 0x0C) << "the chip's own code";
    EXPECT_EQ(t.faults.size(), 1u);

    // Each entry breaks one rule and names the part of the message that must tell the user about
    // it. 4096 is one past the largest coordinate, and 300 doesn't fit a byte.
    const std::pair<const char *, const char *> refused[] = {
        {R"({"touch": {"gestures": [{"at": "2s", "gesture": "up"},
                                     {"at": "1s", "gesture": "up"}]}})",
         "gestures must be in time order"},
        {R"({"touch": {"gestures": [{"gesture": "up"}]}})", "needs 'at' and 'gesture'"},
        {R"({"touch": {"gestures": [{"at": "1s", "gesture": "up", "x": 4096}]}})",
         "key 'x' must be a whole number, 0..4095"},
        {R"({"touch": {"gestures": [{"at": "1s", "gesture": "up", "z": 1}]}})", "unknown key 'z'"},
        {R"({"touch": {"revision": 300}})", "key 'revision' must be a byte"},
    };
    for (const auto &[json, message] : refused) {
        // ADD_FAILURE records a wrongly accepted text and lets the loop go on to the next one.
        // Only ScenarioError is caught, so any other exception type would fail the test as well.
        // The message is matched in part, which leaves the text around it free.
        try {
            parse_scenario(json, "scenario.json");
            ADD_FAILURE() << "accepted " << json;
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(Scenario, ReadsTheAccelerometerSection)
{
    // The activities must not overlap but may leave a gap, here from 11m to 12m. The cadence
    // belongs to walk and run; a walk without one is refused in RefusesWrongKeysAndTypesByName.
    const wristsim::Scenario s = parse_scenario(R"({"accelerometer": {
        "identity": 229, "seed": 7, "noise": 0.1, "up": [1, 0, 0],
        "activity": [{"kind": "walk", "from": "1m", "to": "11m", "cadence": 1.8},
                     {"kind": "run", "from": "12m", "to": "13m", "cadence": 2.5}],
        "faults": [{"kind": "timeout", "from": "30s", "to": "31s"}]}})",
                                                "test");
    const wristsim::AccelerometerSection &a = s.accelerometer;
    EXPECT_EQ(a.identity, 229);
    EXPECT_EQ(a.seed, 7u);
    ASSERT_EQ(a.activity.size(), 2u);
    EXPECT_EQ(a.activity[0].from_ns, 60 * sim::kNsPerSecond);
    EXPECT_EQ(a.activity[1].kind, wristsim::Activity::Kind::run);
    EXPECT_DOUBLE_EQ(a.activity[1].cadence, 2.5);
    ASSERT_EQ(a.faults.size(), 1u);
    EXPECT_EQ(a.faults[0].kind, sim::I2cFault::Kind::Timeout);
    EXPECT_EQ(a.faults[0].to_ns, 31 * sim::kNsPerSecond);
}

TEST(Scenario, EmptyObjectKeepsTheDefaults)
{
    // These values are what a scenario gets for keys it leaves out, so changing a default changes
    // the run of each scenario file that relies on it.
    const wristsim::Scenario s = parse_scenario("{}", "test");
    EXPECT_EQ(s.duration_ns, 60 * sim::kNsPerSecond);
    EXPECT_DOUBLE_EQ(s.board.lsi_hz, 40000.0);
    EXPECT_TRUE(s.board.debugger_attached);
    EXPECT_FALSE(s.board.pll_fails_to_lock);
}

TEST(Scenario, ReadsTheBluetoothSection)
{
    // The line errors are given out of time order, 90s before 2s, and are accepted and kept in the
    // order of the file. Gestures, activities and connection windows are refused in that case, so
    // code that uses this list cannot count on sorted times.
    const wristsim::Scenario s = parse_scenario(R"({"bluetooth": {"present": false, "line_errors": [
        {"at": "90s", "kind": "framing"}, {"at": "2s", "kind": "overrun"}]}})",
                                                "scenario.json");
    EXPECT_FALSE(s.bluetooth.present);
    ASSERT_EQ(s.bluetooth.line_errors.size(), 2u);
    EXPECT_EQ(s.bluetooth.line_errors[0].at_ns, 90 * sim::kNsPerSecond);
    EXPECT_EQ(s.bluetooth.line_errors[0].kind, sim::LineError::framing);
    EXPECT_EQ(s.bluetooth.line_errors[1].at_ns, 2 * sim::kNsPerSecond);
    EXPECT_EQ(s.bluetooth.line_errors[1].kind, sim::LineError::overrun);
    // The section is present by default, so the false above really came from the file.
    EXPECT_TRUE(parse_scenario("{}", "x").bluetooth.present);
}

TEST(Scenario, RefusesWrongKeysAndTypesByName)
{
    // For a nested key the message also carries the path to it, such as "bluetooth:
    // line_errors[0]:", so a user can find the entry in a long list. Three numbers fail at
    // different stages: 111e1111 is beyond a double and is reported as invalid JSON, 1e300 is a
    // valid double but not an acceptable whole number, and the duration 1e12d reads well but
    // overflows the nanoseconds.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"duraton": "5s"})", "unknown key 'duraton'"},
        {R"({"lsi_hz": "fast"})", "key 'lsi_hz' must be a number"},
        {R"({"debugger_attached": 1})", "key 'debugger_attached' must be a boolean"},
        {R"({"faults": {"pll": true}})", "faults: unknown key 'pll'"},
        {R"({"charger": {"present": "no"}})", "charger: key 'present' must be a boolean"},
        {R"({"touch": {"gestures": [{"at": "1s", "gesture": "swipe"}]}})",
         "key 'gesture' must be up, down"},
        {R"({"lsi_hz": 5})", "key 'lsi_hz' must lie in"},
        {R"({"duration": "forever"})", "bad duration 'forever'"},
        {R"([1, 2])", "expected an object"},
        {R"({"duration": )", "not valid JSON"},
        {R"({"lsi_hz": 111e1111})", "not valid JSON"}, // beyond a double
        {R"({"accelerometer": {"seed": -1}})", "key 'seed' must be a whole number"},
        {R"({"accelerometer": {"steps_true": 1e300}})", "key 'steps_true' must be a whole number"},
        {R"({"duration": "1e12d"})", "bad duration '1e12d'"},
        {R"({"accelerometer": {"identity": 300}})", "key 'identity' must be a byte"},
        {R"({"accelerometer": {"activity": [{"kind": "hop", "from": "0s", "to": "1s"}]}})",
         "activity[0]: key 'kind' must be rest, walk or run"},
        {R"({"accelerometer": {"activity": [{"kind": "walk", "from": "0s", "to": "1m"}]}})",
         "needs a 'cadence'"},
        {R"({"accelerometer": {"activity": [{"kind": "rest", "from": "5s", "to": "1s"}]}})",
         "needs 'to' after 'from'"},
        {R"({"accelerometer": {"activity": [{"kind": "rest", "from": "0s", "to": "9s"},
                                            {"kind": "rest", "from": "5s", "to": "10s"}]}})",
         "in time order without overlap"},
        {R"({"accelerometer": {"faults": [{"kind": "smoke"}]}})",
         "must be nack, bus_error or timeout"},
        {R"({"accelerometer": {"up": [0, 1]}})", "key 'up' must be three numbers"},
        {R"({"bluetooth": {"line_errors": [{"at": "1s", "kind": "static"}]}})",
         "bluetooth: line_errors[0]: key 'kind' must be framing, noise or overrun"},
        {R"({"bluetooth": {"line_errors": [{"at": "1s"}]}})", "line_errors[0]: needs a 'kind'"},
        {R"({"bluetooth": {"line_errors": [{"at": "1s", "kind": "noise", "n": 2}]}})",
         "line_errors[0]: unknown key 'n'"},
        {R"({"bluetooth": {"baud": 9600}})", "bluetooth: unknown key 'baud'"},
    };
    for (const auto &[json, message] : cases) {
        // As in the touch test, a text that is accepted counts as a failure without stopping the
        // loop. Here the JSON is printed as well, because many cases differ only in a detail.
        try {
            parse_scenario(json, "scenario.json");
            ADD_FAILURE() << "accepted " << json;
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
                << json << " gave: " << e.what();
        }
    }
}

TEST(Scenario, ReadsThePhoneSection)
{
    // The second window has no "to" and so stays open. The probabilities include a plain 0, so
    // whole numbers are accepted where a fraction is usual. Of the two set_time entries only the
    // first gives its weekday.
    const wristsim::Scenario s = parse_scenario(R"({"phone": {
        "connected": [{"from": "0s", "to": "2h"}, {"from": "5h"}],
        "ack": {"live": 0.5, "hourly": 0, "backlog": 0.75, "delay_ms": 120},
        "seed": 9,
        "set_time": [{"at": "2s", "time": "24-06-15 09:30:00", "weekday": 6},
                     {"at": "1h", "time": "24-02-29 23:59:58"}],
        "disconnect_notice": ["3h", "4h"],
        "send": [{"at": "10s", "bytes": [0, 24, 6]}]}})",
                                                "test");
    const wristsim::PhoneSection &p = s.phone;
    ASSERT_EQ(p.connected.size(), 2u);
    EXPECT_EQ(p.connected[0].to_ns, 7200 * sim::kNsPerSecond);
    EXPECT_EQ(p.connected[1].from_ns, 5 * 3600 * sim::kNsPerSecond);
    EXPECT_EQ(p.connected[1].to_ns, UINT64_MAX) << "an open window lasts to the end";
    EXPECT_DOUBLE_EQ(p.ack_live, 0.5);
    EXPECT_DOUBLE_EQ(p.ack_hourly, 0.0);
    EXPECT_DOUBLE_EQ(p.ack_backlog, 0.75);
    EXPECT_DOUBLE_EQ(p.ack_delay_ms, 120.0);
    EXPECT_EQ(p.seed, 9u);
    ASSERT_EQ(p.set_time.size(), 2u);
    // The weekday goes in as the fourth field, between the date and the time of day: 24-06-15
    // 09:30:00 with weekday 6 becomes 24, 6, 15, 6, 9, 30, 0. Code that fills or reads these
    // fields must keep that order.
    EXPECT_EQ(p.set_time[0].fields, (std::array<uint8_t, 7>{24, 6, 15, 6, 9, 30, 0}));
    // 29 February 2024 was a Thursday, which is 4 when Monday is 1. The date also shows that a
    // leap day is accepted, while 24-02-30 is refused in the next test.
    EXPECT_EQ(p.set_time[1].fields[3], 4) << "the weekday follows from the date when not given";
    EXPECT_EQ(p.disconnect_notice,
              (std::vector<uint64_t>{3 * 3600 * sim::kNsPerSecond, 4 * 3600 * sim::kNsPerSecond}));
    ASSERT_EQ(p.send.size(), 1u);
    EXPECT_EQ(p.send[0].bytes, (std::vector<uint8_t>{0, 24, 6}));

    // The phone section is kept by value, so it outlives the temporary Scenario it is taken from.
    // By default each kind of acknowledgement has the probability 1, with a delay of 50 ms.
    const wristsim::PhoneSection d = parse_scenario("{}", "test").phone;
    EXPECT_TRUE(d.connected.empty());
    EXPECT_DOUBLE_EQ(d.ack_live, 1.0);
    EXPECT_DOUBLE_EQ(d.ack_hourly, 1.0);
    EXPECT_DOUBLE_EQ(d.ack_backlog, 1.0);
    EXPECT_DOUBLE_EQ(d.ack_delay_ms, 50.0);
}

TEST(Scenario, RefusesWrongPhoneKeysByName)
{
    // A probability ends at 1 and a weekday at 7, so 1.5 and 8 are out of range. The second window
    // starts at 1h while the first still lasts until 2h, which is an overlap. In "bytes" the
    // message depends on the mistake: 256 is a number but no byte, "a" is no number and so the
    // list itself is named, and an empty list has a message of its own.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"phone": {"conected": []}})", "phone: unknown key 'conected'"},
        {R"({"phone": {"ack": {"live": 1.5}}})", "ack: key 'live' must be a probability"},
        {R"({"phone": {"ack": {"sync": 1}}})", "ack: unknown key 'sync'"},
        {R"({"phone": {"ack": {"delay_ms": -1}}})", "key 'delay_ms' must lie in"},
        {R"({"phone": {"connected": [{"from": "2h", "to": "1h"}]}})", "'to' must come after"},
        {R"({"phone": {"connected": [{"from": "0s", "to": "2h"}, {"from": "1h"}]}})",
         "in time order without overlap"},
        {R"({"phone": {"set_time": [{"at": "0s", "time": "24-02-30 10:00:00"}]}})",
         "set_time[0]: key 'time' must be a calendar time"},
        {R"({"phone": {"set_time": [{"at": "0s", "time": "24-06-15 10:00:00", "weekday": 8}]}})",
         "key 'weekday' must lie in 1..7"},
        {R"({"phone": {"set_time": [{"at": "0s", "when": "x"}]}})", "unknown key 'when'"},
        {R"({"phone": {"send": [{"at": "0s", "bytes": [256]}]}})", "key 'bytes' must be a byte"},
        {R"({"phone": {"send": [{"at": "0s", "bytes": ["a"]}]}})", "key 'bytes' must be a list"},
        {R"({"phone": {"send": [{"at": "0s", "bytes": []}]}})", "needs at least one byte"},
        {R"({"phone": {"disconnect_notice": ["soon"]}})", "bad duration 'soon'"},
        {R"({"phone": {"seed": 0.5}})", "key 'seed' must be a whole number"},
    };
    for (const auto &[json, message] : cases) {
        // The catch checks the text of the refusal too, so a case that fails for another reason
        // than the one intended doesn't pass.
        try {
            parse_scenario(json, "scenario.json");
            ADD_FAILURE() << "accepted " << json;
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
                << json << " gave: " << e.what();
        }
    }
}
