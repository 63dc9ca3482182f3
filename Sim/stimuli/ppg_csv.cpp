/*
 * Reads a t, ir recording into column vectors and checks each ir value against the 16-bit range.
 * Parse errors, range errors and an unopenable file all end in PpgCsvError.
 */
#include "ppg_csv.h"

#include "recording_csv.h"

#include <fstream>
#include <sstream>
#include <string>

namespace sim {

namespace {

constexpr double kMaxCount = 65535.0;

} // namespace

PpgRecording read_ppg_csv(std::istream &in)
{
    RecordingColumns c = read_recording_csv(
        in, {"t", "ir"},
        [](const std::vector<double> &v) {
            // v follows the requested names, so v[1] is ir. Both bounds are inclusive, and NaN
            // fails the comparisons too and gets the message below.
            if (v[1] >= 0.0 && v[1] <= kMaxCount) {
                return std::string();
            }
            std::ostringstream what;
            what << "ir " << v[1] << " is outside 0..65535";
            return what.str();
        },
        [](const std::string &message) { throw PpgCsvError(message); });
    PpgRecording rec;
    rec.t = std::move(c[0]);
    rec.ir = std::move(c[1]);
    return rec;
}

PpgRecording read_ppg_csv_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw PpgCsvError(path + ": cannot open");
    }
    return read_ppg_csv(in);
}

} // namespace sim
