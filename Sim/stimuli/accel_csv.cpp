/*
 * Turns a t, x, y, z recording into column vectors; a malformed stream and a file that cannot be
 * opened both surface as AccelCsvError.
 */
#include "accel_csv.h"

#include "recording_csv.h"

#include <fstream>

namespace sim {

AccelRecording read_accel_csv(std::istream &in)
{
    RecordingColumns c =
        read_recording_csv(in, {"t", "x", "y", "z"}, nullptr,
                           [](const std::string &message) { throw AccelCsvError(message); });
    AccelRecording rec;
    // Indices follow the order of the names requested above, so change both together.
    rec.t = std::move(c[0]);
    rec.x = std::move(c[1]);
    rec.y = std::move(c[2]);
    rec.z = std::move(c[3]);
    return rec;
}

AccelRecording read_accel_csv_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw AccelCsvError(path + ": cannot open");
    }
    return read_accel_csv(in);
}

} // namespace sim
