// wristlink sync: the phone's side of a session with the watch.
//
// On every (re)connection it sets the watch's clock once the watch is heard, and answers its
// frames: a live frame is acknowledged; an hourly frame and a backlog record are stored first and
// acknowledged once the row is committed, so a record leaves the watch's log only when it is safe
// in the database. Records whose label is not a date (month 0, day 32, hour 24; an all-zero record
// from an erased slot of the log) are reported and skipped, but acknowledged, so the watch moves
// past them. An empty backlog frame (the watch failed to read its log) is not
// acknowledged: the watch tries the same record again. Bytes that are no frame are reported and
// dropped. Nothing is written to the port before a well-formed frame of the watch has been heard
// on this opening of it. When the port hangs up it is opened again with a growing pause where
// that reaches the same watch (an rfcomm device, a /dev/serial/by-id link, a serial line that is
// no pseudo-terminal); a pseudo-terminal that hangs up ends the session, since its number goes to
// the next program that asks for one.
#pragma once

#include "database.h"
#include "rules.h"

#include <optional>
#include <set>
#include <string>

namespace wristlink {

struct SyncOptions {
    std::string port;
    enum class SetTime { now, given, none };
    SetTime set_time = SetTime::now;
    WatchTime given;                // with SetTime::given: the watch's time at the first connect
    std::optional<double> duration; // seconds
    // After a hang-up: automatic reopens every port but a pseudo-terminal; always reopens a pty
    // too (a harness that makes the same link appear at the same path again); never ends.
    enum class Reopen { automatic, always, never };
    Reopen reopen = Reopen::automatic;
    bool verbose = false;
    std::string log_path;     // JSON lines, empty for none
    bool status_line = false; // redraw one status line on standard output
    // Testing: the hourly frames of these ordinals (1 = the first of the run) are taken as lost on
    // the way: neither stored nor acknowledged, so the watch keeps them for its backlog.
    std::set<int> drop_hourly;
};

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a failure during the run (the log file cannot be written)
constexpr int kExitUsage = 2;    // bad arguments, a port that cannot be opened or is no serial port
constexpr int kExitDatabase = 3; // the database is refused or cannot be opened

// Runs the session until Ctrl-C (SIGINT), SIGTERM or the duration; returns the exit status.
int run_sync(const SyncOptions &options, Database &db);

} // namespace wristlink
