/*
 * Turns stored hour rows and their conflicting records into one string, as a text table, CSV or
 * JSON, and turns a pair of days into the hour range to query. For the table and JSON, the
 * conflicts are first grouped by hour, and each row then looks up its own group. CSV takes the
 * rows alone. The grouping holds pointers into the caller's vector, so that vector must stay
 * unchanged until the text is built.
 */
#include "history.h"

#include "rules.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>

namespace wristlink {

namespace {

using ConflictsByHour = std::map<std::string, std::vector<const HourRow *>>;

// Records of one hour keep the order they had in the input, so a list sorted by arrival stays so
// within each hour.
ConflictsByHour by_hour(const std::vector<HourRow> &conflicts)
{
    ConflictsByHour out;
    for (const HourRow &c : conflicts) {
        out[c.hour_start].push_back(&c);
    }
    return out;
}

// Rows must arrive grouped by day, since a total is written whenever the date changes; a day split
// in two would get two totals.
std::string table(const std::vector<HourRow> &rows, const ConflictsByHour &conflicts)
{
    std::string out;
    char line[128];
    std::snprintf(line, sizeof line, "%-16s  %6s  %4s  %s\n", "hour", "steps", "bpm", "via");
    out += line;
    std::string day;
    long day_steps = 0;
    int day_hours = 0;
    // The empty day marks that no row has been seen yet, so neither the first row nor an empty
    // list prints a total.
    auto close_day = [&] {
        if (day.empty()) {
            return;
        }
        std::snprintf(line, sizeof line, "%-16s  %6ld  %d hour%s\n\n", (day + " total").c_str(),
                      day_steps, day_hours, day_hours == 1 ? "" : "s");
        out += line;
    };
    for (const HourRow &r : rows) {
        const std::string d = r.hour_start.substr(0, 10);
        if (d != day) {
            close_day();
            day = d;
            day_steps = 0;
            day_hours = 0;
        }
        // Only the row itself is added; conflicting records are listed but never counted.
        day_steps += r.steps;
        ++day_hours;
        const std::string hour = d + " " + r.hour_start.substr(11, 5);
        const std::string bpm = r.bpm ? std::to_string(*r.bpm) : "-";
        const auto other = conflicts.find(r.hour_start);
        std::snprintf(line, sizeof line, "%-16s  %6d  %4s  %s%s\n", hour.c_str(), r.steps,
                      bpm.c_str(), r.via.c_str(), other == conflicts.end() ? "" : "  !");
        out += line;
        if (other != conflicts.end()) {
            for (const HourRow *c : other->second) {
                const std::string cbpm = c->bpm ? std::to_string(*c->bpm) : "-";
                std::snprintf(line, sizeof line, "%-16s  %6d  %4s  %s  received %s\n",
                              "  ! conflicting", c->steps, cbpm.c_str(), c->via.c_str(),
                              c->received_at.c_str());
                out += line;
            }
        }
    }
    // The loop closes a day only when the next one begins, so the last day is closed here.
    close_day();
    if (rows.empty()) {
        out += "(no hours stored in this range)\n";
    }
    if (!conflicts.empty()) {
        // Counts hours, not records: three conflicts on one hour give 1.
        const std::size_t n = conflicts.size();
        out += std::to_string(n) + (n == 1 ? " hour has" : " hours have") +
               " a conflicting record (marked !, listed under it); the first record is the "
               "one counted\n";
    }
    return out;
}

// A missing heart rate leaves its field empty, as in "800,,live". Fields are not quoted.
std::string csv(const std::vector<HourRow> &rows)
{
    std::string out = "hour_start,steps,bpm,via,received_at\n";
    for (const HourRow &r : rows) {
        out += r.hour_start + "," + std::to_string(r.steps) + "," +
               (r.bpm ? std::to_string(*r.bpm) : "") + "," + r.via + "," + r.received_at + "\n";
    }
    return out;
}

// Leaves out the hour, because a conflict is nested under the row that already names it.
nlohmann::json record(const HourRow &r)
{
    return {{"steps", r.steps},
            {"bpm", r.bpm ? nlohmann::json(*r.bpm) : nlohmann::json(nullptr)},
            {"via", r.via},
            {"received_at", r.received_at}};
}

std::string json(const std::vector<HourRow> &rows, const ConflictsByHour &conflicts)
{
    nlohmann::json all = nlohmann::json::array();
    for (const HourRow &r : rows) {
        nlohmann::json j = record(r);
        j["hour_start"] = r.hour_start;
        // Stays an empty array when the hour has no conflict, so the key is present in every
        // object.
        nlohmann::json others = nlohmann::json::array();
        if (const auto c = conflicts.find(r.hour_start); c != conflicts.end()) {
            for (const HourRow *o : c->second) {
                others.push_back(record(*o));
            }
        }
        j["conflicts"] = std::move(others);
        all.push_back(std::move(j));
    }
    return all.dump(2) + "\n";
}

} // namespace

std::string format_history(const std::vector<HourRow> &rows, HistoryFormat format,
                           const std::vector<HourRow> &conflicts)
{
    switch (format) {
    case HistoryFormat::csv:
        return csv(rows);
    case HistoryFormat::json:
        return json(rows, by_hour(conflicts));
    case HistoryFormat::table:
        break;
    }
    return table(rows, by_hour(conflicts));
}

// An empty day leaves its bound empty, meaning no limit. On false, the lower bound may already be
// set, so neither output should be used.
bool day_bounds(const std::string &from, const std::string &to, std::string *lower,
                std::string *upper)
{
    lower->clear();
    upper->clear();
    if (!from.empty()) {
        auto d = parse_day(from);
        if (!d) {
            return false;
        }
        *lower = iso_hour(*d);
    }
    if (!to.empty()) {
        auto d = parse_day(to);
        if (!d) {
            return false;
        }
        // The upper bound is exclusive, so it is the hour after 23:00: 2024-05-31 gives
        // 2024-06-01T00:00:00, which keeps the day's last hour in range.
        d->hour = 23;
        *upper = iso_hour(linkproto::next_hour(*d));
    }
    return true;
}

} // namespace wristlink
