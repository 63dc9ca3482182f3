// The sync's JSON-lines log: one object per frame heard or written, each with the local time, the
// seconds since the session started, the direction and the frame's bytes in hex. With no path
// nothing is written.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wristlink {

// Bytes as lower-case hex pairs separated by spaces ("03 00 10").
std::string hex(const std::vector<uint8_t> &bytes);

class SyncLog {
  public:
    using Steady = std::chrono::steady_clock;

    // Appends to `path` (empty: no log); `started` is the session's start, the log's time zero.
    SyncLog(const std::string &path, Steady::time_point started);

    // A new entry of a frame going `dir` ("watch" or "phone"), stamped now.
    nlohmann::json entry(const char *dir, const std::vector<uint8_t> &bytes) const;
    void write(const nlohmann::json &entry);
    // Whether a log was asked for and could not be written.
    bool failed() const { return !path_.empty() && !out_; }

  private:
    // Seconds since the start, to the millisecond.
    double elapsed() const;

    std::string path_;
    Steady::time_point started_;
    std::ofstream out_;
};

} // namespace wristlink
