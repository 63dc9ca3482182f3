// Reader of recorded accelerations: CSV with a header that names the columns t, x, y and z (in any
// order; other columns are ignored), t in seconds and strictly increasing. Shared by the
// simulator's replay source and wristlab.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct AccelCsvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AccelRecording {
    std::vector<double> t, x, y, z; // one entry per data line
    size_t size() const { return t.size(); }
};

// Throws AccelCsvError with a message that names the offending line ("line 7: ...").
AccelRecording read_accel_csv(std::istream &in);
AccelRecording read_accel_csv_file(const std::string &path);

} // namespace sim
