// wristlink history: the stored hours as a table with day totals, as CSV or as JSON. An hour that
// also received a different record (kept in the conflicts table) is marked in the table, with the
// other records listed under it, and carries them in JSON.
#pragma once

#include "database.h"

#include <string>
#include <vector>

namespace wristlink {

enum class HistoryFormat { table, csv, json };

// The rows in `format`. The table groups the hours by day and closes each day with its total.
// `conflicts` are the conflicting records of the same range, in time order.
std::string format_history(const std::vector<HourRow> &rows, HistoryFormat format,
                           const std::vector<HourRow> &conflicts = {});

// The hour_start bounds of the days from..to (both "YYYY-MM-DD" or empty, inclusive) for
// Database::hours; false when a day is not a date.
bool day_bounds(const std::string &from, const std::string &to, std::string *lower,
                std::string *upper);

} // namespace wristlink
