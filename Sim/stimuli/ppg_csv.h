// Reader of recorded pulse waves: CSV with a header that names the columns t and ir (in any order;
// other columns are ignored), t in seconds and strictly increasing, ir in unsigned 16-bit counts.
// Shared by the simulator's replay source and wristlab.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct PpgCsvError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PpgRecording {
    std::vector<double> t, ir; // one entry per data line
    size_t size() const { return t.size(); }
};

// Throws PpgCsvError with a message that names the offending line ("line 7: ...").
PpgRecording read_ppg_csv(std::istream &in);
PpgRecording read_ppg_csv_file(const std::string &path);

} // namespace sim
