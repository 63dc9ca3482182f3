// wristlink's database: one SQLite file holding the watch's hourly records.
//
// A wristlink database carries the application id kApplicationId and its layout's number in the
// schema version (PRAGMA user_version). Opening one for writing migrates an older layout step by
// step in one transaction, which reads the layout again once it holds the write lock, so that two
// programs creating one new file at the same moment both end with the same layout. Any other file
// is refused untouched: a file that is not SQLite, an SQLite database of another program, or one
// written by a newer wristlink; refusing leaves no -wal or -shm file beside it. An empty or absent
// file becomes a new wristlink database. Opened for reading (history, chart), nothing is created,
// converted or migrated: a file with no layout yet holds no records.
//
// Layouts:
//   1  hours(hour_start TEXT PRIMARY KEY, steps INTEGER, bpm INTEGER NULL, via 'live'|'backlog',
//            received_at TEXT)
//   2  adds watch_clock: the time wristlink last set on the watch and when (one row), the
//      reference for the year of backlog records when a later run does not set the clock.
//   3  adds conflicts: records whose values differ from the row stored for their hour (a foreign
//      device, a watch restarted before its clock was set, a clock set back). The first record of
//      an hour stays in hours; each different one is kept here once, with when and how it came.
//
// The journal is in WAL mode with full synchronisation: every committed record survives a crash
// or power cut of the computer; at most the frame being written is lost, and then it was not
// acknowledged, so the watch keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace wristlink {

class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(const std::string &what, bool refused)
        : std::runtime_error(what), refused_(refused)
    {
    }
    // The file is not a wristlink database (or a newer one); nothing was written to it.
    bool refused() const { return refused_; }

  private:
    bool refused_;
};

struct HourRow {
    std::string hour_start; // "YYYY-MM-DDTHH:00:00", local wall-clock time of the watch
    int steps = 0;
    std::optional<int> bpm; // none when the watch had no estimate
    std::string via;        // "live" or "backlog"
    std::string received_at;
};
bool operator==(const HourRow &a, const HourRow &b);

struct ClockSetting {
    std::string watch_time; // "YYYY-MM-DD HH:MM:SS" as sent
    int64_t set_at_unix = 0;
};

class Database {
  public:
    static constexpr int kSchemaVersion = 3;
    static constexpr int32_t kApplicationId = 0x57524c4b; // "WRLK"

    // A write past the file size limit (ulimit -f) would kill the process with SIGXFSZ; after
    // this call it fails instead, and the error names the limit, as a full disk is named.
    static void catch_file_size_limit();

    enum class Access { write, read };
    // Opens the database at `path`, with Access::write creating or migrating it; throws
    // DatabaseError.
    explicit Database(const std::string &path, Access access = Access::write);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Stored {
        inserted, // the first record of its hour
        repeat,   // the same steps and heart rate as the row or a conflict already kept
        conflict, // different from the row of its hour: kept in conflicts, the row unchanged
    };
    // Stores one record in its own transaction. A stored row is never replaced.
    Stored store(const HourRow &row);
    // The rows with from <= hour_start < to (either bound may be empty), in time order.
    std::vector<HourRow> hours(const std::string &from = {}, const std::string &to = {}) const;
    // The conflicting records in the same range, in time order and then in order of arrival.
    std::vector<HourRow> conflicts(const std::string &from = {}, const std::string &to = {}) const;
    int64_t count() const;
    int64_t conflict_count() const;

    void set_clock(const ClockSetting &setting);
    std::optional<ClockSetting> clock() const;

    int schema_version() const;
    std::string journal_mode() const;

  private:
    void exec(const char *sql) const;
    void migrate();
    void enter_wal();
    // The connection's failure as a DatabaseError, naming a full disk, a file size limit or a
    // read-only file plainly.
    [[noreturn]] void fail(const std::string &what) const;
    sqlite3 *db_ = nullptr; // null when opened for reading a file with no layout yet
    std::string path_;
    int version_ = 0;
};

} // namespace wristlink
