/*
 * Turns a run's JSON summary and the host's own figures into an aligned block of text.
 * format_report() walks the sections in a fixed order and hands the longer ones to helpers that
 * each build one line. Numbers are read through a lookup that falls back to 0, and optional
 * sections drop their line when absent, so a summary from a run with fewer devices still gives a
 * report. The formatters for time and speed keep no state and also serve the live progress line.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace wristsim {

namespace {

using nlohmann::ordered_json;

// A longer sequence of screens is shortened to its start and its end.
constexpr size_t kScreensShown = 9;

// The format must take exactly one double. Text beyond 63 characters is cut off.
std::string printf_string(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A missing key and a value that is not a number both read as 0, so callers that must tell
// "absent" from "zero" have to test for the key themselves.
double number(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Halves round away from zero: 2.5 gives 3.
long whole(double value)
{
    return std::lround(value);
}

std::string screens_line(const ordered_json &display)
{
    const auto it = display.find("screens_visited");
    if (it == display.end() || !it->is_array() || it->empty()) {
        return "none observed";
    }
    const ordered_json &visits = *it;
    std::string line;
    // The separator goes in front of every entry but the first, so it also follows the "..." that
    // is appended by hand below.
    auto add = [&](size_t i) {
        if (!line.empty()) {
            line += " -> ";
        }
        line += visits[i].value("screen", "?");
    };
    if (visits.size() <= kScreensShown) {
        for (size_t i = 0; i < visits.size(); i++) {
            add(i);
        }
        return line;
    }
    // Seven entries from the start, the dots and the last entry fill the nine places. With 12
    // visits, indices 0 to 6 and 11 are shown, followed by "(11 changes)", since the first screen
    // is not a change.
    for (size_t i = 0; i < kScreensShown - 2; i++) {
        add(i);
    }
    line += " -> ...";
    add(visits.size() - 1);
    return line + " (" + std::to_string(visits.size() - 1) + " changes)";
}

std::string records_line(const ordered_json &summary)
{
    const auto phone = summary.find("phone");
    const auto log = summary.find("log");
    std::string line;
    if (phone != summary.end()) {
        // Hours, not frames: a record sent again after a lost acknowledgement counts once.
        std::set<std::tuple<int, int, int>> live, backlog;
        // A record whose "via" is missing or is anything but "backlog" counts as live. An hour
        // that was sent both ways is in both sets and so adds to both figures.
        for (const ordered_json &r : phone->value("records", ordered_json::array())) {
            (r.value("via", "") == "backlog" ? backlog : live)
                .insert({r.value("month", 0), r.value("day", 0), r.value("hour", 0)});
        }
        const size_t hours = phone->value("hours_passed", ordered_json::array()).size();
        const size_t missing = phone->value("hours_missing", ordered_json::array()).size();
        line = std::to_string(hours) + (hours == 1 ? " full hour" : " full hours");
        if (log != summary.end()) {
            line += ", " + std::to_string(whole(number(*log, "records_stored"))) + " stored";
        }
        line += ", " + std::to_string(live.size()) + " sent live, " +
                std::to_string(backlog.size()) + " from the backlog";
        if (log != summary.end()) {
            line += ", " + std::to_string(whole(number(*log, "records_pending"))) + " pending";
        }
        return line + ", " + std::to_string(missing) + " missing";
    }
    // Without a phone section there are no hours to compare, so what the log holds is the whole
    // line.
    if (log != summary.end()) {
        return std::to_string(whole(number(*log, "records_stored"))) + " stored, " +
               std::to_string(whole(number(*log, "records_pending"))) +
               " pending (no Bluetooth module)";
    }
    return "no memory chip, no Bluetooth module";
}

// Mean current, the part that draws most, and how long the battery lasts at that mean.
std::string power_line(const ordered_json &power)
{
    std::string largest;
    // Starting below zero lets a part that draws 0 mA still be named, and the strict comparison
    // keeps the first of several equal parts.
    double largest_ma = -1;
    // value() returns a copy, and items() only refers to the object it is called on. The copy
    // needs a name to outlive the loop.
    const ordered_json parts = power.value("parts", ordered_json::object());
    for (const auto &part : parts.items()) {
        const double ma = number(part.value(), "mean_ma");
        if (ma > largest_ma) {
            largest = part.key();
            largest_ma = ma;
        }
    }
    const double hours = number(power, "battery_life_hours");
    // Two days is where the unit changes: 47 hours prints as "47.0 hours", 72 hours as "3.0 days".
    const std::string life =
        hours >= 48 ? printf_string("%.1f days", hours / 24) : printf_string("%.1f hours", hours);
    const ordered_json battery = power.value("battery", ordered_json::object());
    const double capacity = number(battery, "capacity_mah");
    return printf_string("%.1f mA mean", number(power, "total_ma")) + ", most to the " + largest +
           printf_string(" (%.1f mA); ", largest_ma) + printf_string("a %g mAh battery", capacity) +
           " lasts " + life;
}

// The speed asked for and the speed reached, and plainly whether the host could hold it.
std::string paced_line(const RunFacts &facts)
{
    const PacedFigures &p = facts.paced;
    std::string line = "for " + facts.paced_for + ", ";
    // PacedFigures decides what counts as held. Both branches print the reached speed beside the
    // requested one, but only a missed speed adds the shortfall.
    if (p.held()) {
        return line + "at " + format_speed(p.requested()) + " times real time (" +
               format_speed(p.reached()) + " reached)";
    }
    return line + format_speed(p.reached()) + " times real time reached of " +
           format_speed(p.requested()) + " requested: the requested speed could not be held (" +
           printf_string("%.3g", p.short_percent()) + " % short)";
}

} // namespace

std::vector<std::string> list_outputs(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception, and the report then says "none".
    for (const auto &entry : std::filesystem::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory(error)) {
            size_t files = 0;
            for (const auto &inner : std::filesystem::directory_iterator(entry.path(), error)) {
                // Only regular files directly inside the directory count; deeper levels are not
                // visited.
                files += inner.is_regular_file(error) ? 1 : 0;
            }
            name += "/ (" + std::to_string(files) + " files)";
        }
        names.push_back(name);
    }
    // The order of directory iteration is unspecified, so sorting makes the report repeatable. It
    // compares the names with their file counts already appended.
    std::sort(names.begin(), names.end());
    return names;
}

std::string format_speed(double speed)
{
    // The short form drops trailing zeros, so 2.50 prints as "2.5", while 12.4 prints as "12".
    return printf_string(speed >= 10 ? "%.0f" : "%.3g", speed);
}

std::string format_virtual_time(double seconds)
{
    if (seconds < 60) {
        // Rounding to milliseconds first keeps noise in later digits out of the text: 42.50004
        // prints as "42.5s".
        return printf_string("%gs", std::round(seconds * 1000) / 1000);
    }
    // From a minute up the time is rounded to whole seconds before it is split, so no field can
    // reach 60 by rounding on its own. 3725.4 becomes 3725 and prints as "1h02m05s"; 125 prints as
    // "2m05s".
    const long total = whole(seconds);
    char text[64];
    if (total < 3600) {
        std::snprintf(text, sizeof text, "%ldm%02lds", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", total / 3600, total / 60 % 60,
                      total % 60);
    }
    return text;
}

namespace {

// What drawing cost the run: the panel's bytes, the longest loop pass and the sensor samples
// their FIFOs dropped meanwhile.
std::string face_line(const ordered_json &summary)
{
    // Each piece begins with a comma because the result is appended straight after the face's
    // name. With neither section present it stays empty.
    std::string r;
    const auto display = summary.find("display");
    if (display != summary.end() && display->contains("panel_bytes")) {
        r += ", " + std::to_string(whole(number(*display, "panel_bytes"))) + " panel bytes";
        r += printf_string(", longest pass %.1f ms", number(*display, "longest_block_ms"));
    }
    const auto lost = summary.find("samples_lost");
    if (lost != summary.end()) {
        r += ", samples lost: pulse " + std::to_string(whole(number(*lost, "pulse_sensor"))) +
             ", accelerometer " + std::to_string(whole(number(*lost, "accelerometer")));
    }
    return r;
}

} // namespace

std::string format_report(const ordered_json &summary, const RunFacts &facts)
{
    const double virtual_s = number(summary, "virtual_seconds");
    std::string r = "wristsim: " + format_virtual_time(virtual_s) + " of virtual time in " +
                    printf_string("%.1f s", facts.host_seconds) + " of host time";
    // The test avoids a division by zero. 3600 virtual seconds in 6 host seconds read as 600 times
    // real time.
    if (facts.host_seconds > 0) {
        r += printf_string(" (%.0f times real time)", virtual_s / facts.host_seconds);
    }
    r += "\n";
    if (!facts.paced_for.empty()) {
        r += "  paced       " + paced_line(facts) + "\n";
    }
    r += "  steps       walked " + std::to_string(whole(number(summary, "steps_true"))) +
         ", counted " + std::to_string(whole(number(summary, "steps_counted"))) + "\n";
    r += "  heart rate  true " + std::to_string(whole(number(summary, "heart_rate_true"))) +
         " bpm, shown " + std::to_string(whole(number(summary, "heart_rate_shown"))) + " bpm\n";
    r += "  records     " + records_line(summary) + "\n";
    const auto bluetooth = summary.find("bluetooth");
    if (bluetooth != summary.end()) {
        const long lost = whole(number(*bluetooth, "phone_bytes_lost_buffer_full"));
        // The line appears only when something was lost, so a normal run does not mention the
        // link.
        if (lost > 0) {
            r += "  phone link  " + std::to_string(lost) + " byte" + (lost == 1 ? "" : "s") +
                 " from the phone lost to the module's full buffer (" +
                 std::to_string(whole(number(*bluetooth, "buffer_bytes"))) + " bytes)\n";
        }
    }
    const auto display = summary.find("display");
    if (display != summary.end()) {
        r += "  screens     " + screens_line(*display) + "\n";
    }
    const auto face = summary.find("face");
    // The type is checked because get<std::string>() throws on a value that is not a string, such
    // as null.
    if (face != summary.end() && face->is_string()) {
        r += "  face        " + face->get<std::string>() + face_line(summary) + "\n";
    }
    const auto power = summary.find("power");
    // The total is the figure the line is built around, so a power section without it is left out
    // instead of printing 0 mA.
    if (power != summary.end() && power->contains("total_ma")) {
        r += "  power       " + power_line(*power) + "\n";
    }
    if (summary.value("halted", false)) {
        // The summary has no separate halt time; the virtual time at the end of the run stands for
        // it.
        r += "  halted      at " + format_virtual_time(virtual_s) + ": " +
             summary.value("halt_reason", "") + "\n";
    } else {
        r += "  halted      no\n";
    }
    // A summary without this key also reads as no errors.
    const long errors = whole(number(summary, "console_errors"));
    if (errors == 0) {
        r += "  console     no ERROR: lines\n";
    } else {
        r += "  console     " + std::to_string(errors) + " ERROR: line" + (errors == 1 ? "" : "s") +
             ", the first: " + summary.value("console_first_error", "") + "\n";
    }
    std::string outputs;
    for (const std::string &name : facts.outputs) {
        outputs += (outputs.empty() ? "" : ", ") + name;
    }
    r += "  outputs     " + facts.out_dir + "/: " + (outputs.empty() ? "none" : outputs) + "\n";
    return r;
}

} // namespace wristsim
