// Fuzz target: the file wristlink is given as its database. The input is written to a file in a
// directory of its own and opened: a wristlink database (of any layout) opens and answers its
// queries and takes a record; anything else (damaged, foreign, newer) is refused with a
// DatabaseError, and a refused file is left as it was.
#include "database.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A private directory for the whole fuzzing run, removed at exit.
class Scratch {
  public:
    Scratch()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/fuzz_db.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void clear(const std::string &dir)
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch scratch;
    clear(scratch.path());
    const std::string path = scratch.path() + "/wristlink.sqlite";
    const std::string content(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    try {
        wristlink::Database db(path);
        (void)db.schema_version();
        (void)db.journal_mode();
        (void)db.clock();
        const auto rows = db.hours();
        if (static_cast<int64_t>(rows.size()) != db.count()) {
            std::abort(); // the rows listed are not the rows counted
        }
        wristlink::HourRow row;
        row.hour_start = "2026-12-31T11:00:00";
        row.steps = 1234;
        row.bpm = 71;
        row.via = "live";
        row.received_at = "2026-12-31T11:00:04";
        using Stored = wristlink::Database::Stored;
        const Stored result = db.store(row);
        const auto stored = db.hours(row.hour_start, "2026-12-31T12:00:00");
        const auto kept = db.conflicts(row.hour_start, "2026-12-31T12:00:00");
        const auto same = [&](const wristlink::HourRow &r) {
            return r.steps == row.steps && r.bpm == row.bpm;
        };
        const bool held = stored.size() == 1 &&
                          (result == Stored::inserted ? stored[0] == row
                           : result == Stored::conflict
                               ? std::find(kept.begin(), kept.end(), row) != kept.end()
                               : same(stored[0]) || std::any_of(kept.begin(), kept.end(), same));
        if (!held) {
            std::abort(); // an open database lost the record it took
        }
    } catch (const wristlink::DatabaseError &e) {
        if (e.refused() && read_all(path) != content) {
            std::abort(); // a refused file was written to
        }
    }
    return 0;
}
