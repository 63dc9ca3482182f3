// The records a sync takes from the watch, kept in the database: each row is stored and the
// caller told whether the record may be acknowledged (only once its row is committed, so a record
// leaves the watch's log only when it is safe). It counts what this run stored and keeps the
// figures of the status line: the steps of today's stored hours, the rows and the conflicts.
#pragma once

#include "database.h"
#include "rules.h"
#include "status_line.h"
#include "sync_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace wristlink {

class RecordStore {
  public:
    // `clock` is the watch's clock, which says which day is today.
    RecordStore(Database &db, const WatchClock &clock, SyncLog &log, StatusLine &status)
        : db_(db), clock_(clock), log_(log), status_(status)
    {
    }

    // Stores one record that came `via` "live" or "backlog", notes the outcome in `entry`, and
    // says whether it may be acknowledged. A failed store is logged here, as it is not answered.
    bool store(const DateHour &start, int steps, int bpm, const char *via, nlohmann::json &entry);
    // Remembers the time the watch's clock was set to, for a later run that does not set it.
    void remember_clock(const std::string &watch_time);
    // Reads today's stored hours and the database's counts again.
    void refresh();

    int64_t today_stored_steps() const { return today_stored_steps_; }
    int64_t rows() const { return rows_; }
    int64_t conflicts() const { return conflicts_; }
    // A store that failed in this run.
    bool failed() const { return failed_; }
    // "N records stored (M by the backlog), ..." of this run.
    std::string summary(int skipped) const;

  private:
    Database &db_;
    const WatchClock &clock_;
    SyncLog &log_;
    StatusLine &status_;
    int64_t today_stored_steps_ = 0;
    int64_t rows_ = 0, conflicts_ = 0;             // in the database
    int stored_ = 0, from_backlog_ = 0, kept_ = 0; // by this run
    bool failed_ = false;
};

} // namespace wristlink
