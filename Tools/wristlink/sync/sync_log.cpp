#include "sync_log.h"

#include "rules.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace wristlink {

std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%s%02x", s.empty() ? "" : " ", v);
        s += b;
    }
    return s;
}

SyncLog::SyncLog(const std::string &path, Steady::time_point started)
    : path_(path), started_(started)
{
    if (!path.empty()) {
        out_.open(path, std::ios::app);
    }
}

double SyncLog::elapsed() const
{
    return std::round(std::chrono::duration<double>(Steady::now() - started_).count() * 1e3) / 1e3;
}

nlohmann::json SyncLog::entry(const char *dir, const std::vector<uint8_t> &bytes) const
{
    return {{"time", iso_local_now(std::time(nullptr))},
            {"elapsed", elapsed()},
            {"dir", dir},
            {"bytes", hex(bytes)}};
}

void SyncLog::write(const nlohmann::json &entry)
{
    if (out_.is_open()) {
        out_ << entry.dump() << '\n';
        out_.flush();
    }
}

} // namespace wristlink
