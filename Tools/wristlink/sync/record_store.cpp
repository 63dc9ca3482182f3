/*
 * Writes hourly records to the database and turns each outcome into a log entry, a count and a yes
 * or no on acknowledging. After a store that did not throw, the day's steps and the totals are
 * read again, so the status line follows the database. A database error does not leave these
 * methods as an exception.
 */
#include "record_store.h"

#include <cstdio>
#include <ctime>

namespace wristlink {

bool RecordStore::store(const DateHour &start, int steps, int bpm, const char *via,
                        nlohmann::json &entry)
{
    HourRow row;
    row.hour_start = iso_hour(start);
    row.steps = steps;
    // A rate of zero or less leaves the row's bpm unset.
    if (bpm > 0) {
        row.bpm = bpm;
    }
    row.via = via;
    row.received_at = iso_local_now(std::time(nullptr));
    entry["hour_start"] = row.hour_start;
    try {
        const auto result = db_.store(row);
        if (result == Database::Stored::inserted) {
            ++stored_;
            from_backlog_ += row.via == "backlog";
            entry["action"] = "stored";
        } else if (result == Database::Stored::conflict) {
            ++kept_;
            entry["action"] = "kept as a conflicting record: the hour holds a different one";
            status_.say(stderr, "wristlink: " + row.hour_start +
                                    " already holds a different record; " + "this one (" +
                                    std::to_string(steps) + " steps, " + std::to_string(bpm) +
                                    " bpm, " + via +
                                    ") is kept beside it as a conflict (see wristlink history)");
        } else {
            // A duplicate or a conflict also returns true below: the record is acknowledged, so
            // the watch need not send it again.
            entry["action"] = "already stored";
        }
        // refresh() catches its own database errors, so a failed count cannot make a stored row
        // look unstored.
        refresh();
        return true;
    } catch (const DatabaseError &e) {
        // Stays set for the rest of the run, which then ends with a failure status.
        failed_ = true;
        entry["action"] = std::string("not stored, not acknowledged: ") + e.what();
        status_.say(stderr, std::string("wristlink: could not store ") + row.hour_start + ": " +
                                e.what() + "; not acknowledged, the watch keeps it");
        log_.write(entry);
        return false;
    }
}

void RecordStore::remember_clock(const std::string &watch_time)
{
    try {
        db_.set_clock({watch_time, static_cast<int64_t>(std::time(nullptr))});
    } catch (const DatabaseError &e) {
        status_.say(stderr, std::string("wristlink: ") + e.what());
    }
}

void RecordStore::refresh()
{
    // The day comes from the watch's clock, not the host's, as the records are dated by the watch.
    const WatchTime today = clock_.now();
    char day[16];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", today.year, today.month, today.day);
    const std::string date = day;
    // If the query below throws, the sum stays 0 while the row and conflict counts keep their
    // earlier values.
    today_stored_steps_ = 0;
    try {
        // As text, T99 sorts after T23 and whatever follows it, so the day's last hour falls
        // within the range.
        for (const HourRow &r : db_.hours(date + "T00", date + "T99")) {
            today_stored_steps_ += r.steps;
        }
        rows_ = db_.count();
        conflicts_ = db_.conflict_count();
    } catch (const DatabaseError &) {
        // The status line shows what it can; the failure itself is reported where it happens.
    }
}

std::string RecordStore::summary(int skipped) const
{
    return std::to_string(stored_) + " records stored (" + std::to_string(from_backlog_) +
           " by the backlog), " + std::to_string(kept_) + " conflicting records kept aside, " +
           std::to_string(skipped) + " frames or records skipped";
}

} // namespace wristlink
