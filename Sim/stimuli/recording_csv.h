// Reader of recorded time series: CSV with a header that names the wanted columns (in any order;
// other columns are ignored), a first column `t` in seconds that strictly increases, and numbers
// in every wanted field. Errors name the offending line ("line 7: ..."). The accelerometer and
// pulse recordings are read through it.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace sim {

// The wanted columns' values, one vector per column in the order asked for.
using RecordingColumns = std::vector<std::vector<double>>;

// `columns` starts with "t". `check` may refuse a data line's values (in the order asked for)
// by returning a reason; `raise` turns a message into the caller's exception and throws it.
RecordingColumns
read_recording_csv(std::istream &in, const std::vector<std::string> &columns,
                   const std::function<std::string(const std::vector<double> &)> &check,
                   const std::function<void(const std::string &)> &raise);

} // namespace sim
