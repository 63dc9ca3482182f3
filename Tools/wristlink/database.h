// wristlink's database: one SQLite file holding the watch's hourly records.
//
// A wristlink database carries the application id kApplicationId and its layout's number in the
// schema version (PRAGMA user_version). Opening one migrates an older layout step by step, each
// step in a transaction. Any other file is refused untouched: a file that is not SQLite, an SQLite
// database of another program, or one written by a newer wristlink. An empty or absent file becomes
// a new wristlink database.
//
// Layouts:
//   1  hours(hour_start TEXT PRIMARY KEY, steps INTEGER, bpm INTEGER NULL, via 'live'|'backlog',
//            received_at TEXT)
//   2  adds watch_clock: the time wristlink last set on the watch and when (one row), the
//      reference for the year of backlog records when a later run does not set the clock.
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
    static constexpr int kSchemaVersion = 2;
    static constexpr int32_t kApplicationId = 0x57524c4b; // "WRLK"

    // Opens or creates the database at `path`; throws DatabaseError.
    explicit Database(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Upsert { inserted, replaced, unchanged };
    // Stores `row` as the one row of its hour, in its own transaction. An hour already stored
    // takes the values and route of the latest arrival.
    Upsert upsert(const HourRow &row);
    // The rows with from <= hour_start < to (either bound may be empty), in time order.
    std::vector<HourRow> hours(const std::string &from = {}, const std::string &to = {}) const;
    int64_t count() const;

    void set_clock(const ClockSetting &setting);
    std::optional<ClockSetting> clock() const;

    int schema_version() const;
    std::string journal_mode() const;

  private:
    void exec(const char *sql) const;
    void migrate(int from);
    sqlite3 *db_ = nullptr;
    std::string path_;
};

} // namespace wristlink
