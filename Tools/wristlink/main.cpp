// wristlink: the companion of the watch on a computer.
//   wristlink sync --port PATH [--db FILE] [--set-time now|none|"YYYY-MM-DD HH:MM:SS"]
//                  [--duration D] [--reopen auto|always|never] [--verbose] [--log FILE]
//   wristlink history [--db FILE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--format table|csv|json]
//   wristlink chart --day YYYY-MM-DD [--db FILE] --out FILE.png|FILE.svg
// Exit status: 0 done, 1 a failure during the run, 2 bad arguments or a port that cannot be used,
// 3 a database that is refused or cannot be opened.
#include "chart.h"
#include "database.h"
#include "history.h"
#include "rules.h"
#include "sync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace wristlink;

constexpr const char *kDefaultDb = "wristlink.sqlite";

const char *kUsage =
    "usage: wristlink sync --port PATH [--db FILE] [--set-time now|none|\"YYYY-MM-DD HH:MM:SS\"]\n"
    "                      [--duration D (90s, 5m, 1h30m)] [--reopen auto|always|never]\n"
    "                      [--verbose] [--log FILE] [--no-status] [--drop-hourly K[,K...]]\n"
    "       wristlink history [--db FILE] [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "                         [--format table|csv|json]\n"
    "       wristlink chart --day YYYY-MM-DD [--db FILE] --out FILE.png|FILE.svg\n";

// Returns the status as well as printing the reason and the usage text, so a command can end with
// "return usage(...)". This goes to standard error; only --help puts the same text on standard
// output.
int usage(const std::string &why)
{
    std::fprintf(stderr, "wristlink: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

// Options of one command: "--name value" pairs and bare flags.
struct Args {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    // Empty after a good parse. A constructor has no status to return, so each command looks here
    // before it reads any option.
    std::string error;

    // Parsing starts at argv[2], after the program name and the command. It stops at the first bad
    // argument, so with `error` set the maps may hold only part of the options.
    Args(int argc, char **argv, const std::set<std::string> &with_value,
         const std::set<std::string> &bare)
    {
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (with_value.count(a)) {
                if (i + 1 >= argc) {
                    error = a + " needs a value";
                    return;
                }
                // The next argument is taken as the value whatever it looks like, and ++i keeps
                // the loop from reading it again as an option. An option given twice keeps its
                // last value.
                values[a] = argv[++i];
            } else if (bare.count(a)) {
                flags.insert(a);
            } else {
                error = "unknown option " + a;
                return;
            }
        }
    }
    // The fallback stands in only for an option that was not given; an option given with an empty
    // value returns the empty string.
    std::string get(const std::string &name, const std::string &fallback = {}) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    bool has(const std::string &name) const { return values.count(name) || flags.count(name); }
};

// history and chart read an existing database; they never create one.
bool database_exists(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "wristlink: no database at %s\n", path.c_str());
        return false;
    }
    return true;
}

// Checks run from cheap to lasting: the arguments, then the log file, then the port, and the
// database last. A mistyped option or port therefore ends with status 2 before the database is
// touched.
int sync_command(int argc, char **argv)
{
    const Args args(
        argc, argv,
        {"--port", "--db", "--set-time", "--duration", "--log", "--drop-hourly", "--reopen"},
        {"--verbose", "--no-status"});
    if (!args.error.empty()) {
        return usage(args.error);
    }
    SyncOptions o;
    o.port = args.get("--port");
    if (o.port.empty()) {
        return usage("sync needs --port PATH");
    }
    // The fallback "now" is also the default in SyncOptions, so that case assigns nothing below.
    // Any text other than "now" and "none" has to parse as a time.
    const std::string set_time = args.get("--set-time", "now");
    if (set_time == "none") {
        o.set_time = SyncOptions::SetTime::none;
    } else if (set_time != "now") {
        auto t = parse_watch_time(set_time);
        if (!t) {
            return usage(
                "--set-time wants now, none or \"YYYY-MM-DD HH:MM:SS\" (2000-2099), not \"" +
                set_time + "\"");
        }
        o.set_time = SyncOptions::SetTime::given;
        o.given = *t;
    }
    // Asking has() keeps "not given" apart from an empty value: without the option o.duration
    // stays unset, while an empty one goes to parse_duration and is refused.
    if (args.has("--duration")) {
        const auto d = parse_duration(args.get("--duration"));
        if (!d) {
            return usage("--duration wants a positive duration such as 90, 90s, 5m, 2h or 1h30m, "
                         "not \"" +
                         args.get("--duration") + "\"");
        }
        o.duration = *d;
    }
    const std::string reopen = args.get("--reopen", "auto");
    if (reopen == "always") {
        o.reopen = SyncOptions::Reopen::always;
    } else if (reopen == "never") {
        o.reopen = SyncOptions::Reopen::never;
    } else if (reopen != "auto") {
        return usage("--reopen wants auto, always or never");
    }
    if (args.has("--drop-hourly")) {
        const std::string list = args.get("--drop-hourly");
        const char *p = list.c_str();
        // Each pass reads one number and stops at a comma or at the end. For "1,3" the first pass
        // inserts 1 and moves p past the comma, the second inserts 3, finds the terminator and
        // leaves the loop.
        for (;;) {
            char *end = nullptr;
            const long n = std::strtol(p, &end, 10);
            // end == p means no digits were read, which refuses an empty list and a trailing comma
            // as in "1,". The upper limit also catches the LONG_MAX that strtol returns on
            // overflow and keeps the cast to int below in range.
            if (end == p || n < 1 || n > 1000000 || (*end != ',' && *end != '\0')) {
                return usage("--drop-hourly wants ordinals of hourly frames, e.g. 2 or 1,3");
            }
            o.drop_hourly.insert(static_cast<int>(n));
            if (*end == '\0') {
                break;
            }
            p = end + 1;
        }
    }
    o.verbose = args.has("--verbose");
    o.log_path = args.get("--log");
    // The redrawn line is meant for a terminal, so it is off when standard output goes to a file
    // or a pipe, even without --no-status.
    o.status_line = !args.has("--no-status") && isatty(STDOUT_FILENO);
    if (!o.log_path.empty()) {
        // Opening for append tests that the log can be written without cutting off what it already
        // holds; a log that does not exist is created. The handle is closed again at once, since
        // the session gets only the path.
        FILE *f = std::fopen(o.log_path.c_str(), "a");
        if (!f) {
            return usage("cannot write the log " + o.log_path);
        }
        std::fclose(f);
    }
    // A path that is missing or no device at all is refused before a database is created for it;
    // the port is opened, and its serial settings checked, by the session.
    struct stat st {};
    if (stat(o.port.c_str(), &st) != 0) {
        std::fprintf(stderr, "wristlink: cannot open %s: %s\n", o.port.c_str(),
                     std::strerror(errno));
        return kExitUsage;
    }
    if (!S_ISCHR(st.st_mode)) {
        std::fprintf(stderr, "wristlink: %s is not a serial device (not a character device)\n",
                     o.port.c_str());
        return kExitUsage;
    }
    try {
        // The session works on this object by reference, so it must live until run_sync returns. A
        // DatabaseError from the constructor or from the session itself ends in the same handler
        // and gives status 3.
        Database db(args.get("--db", kDefaultDb));
        return run_sync(o, db);
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "wristlink: %s\n", e.what());
        return kExitDatabase;
    }
}

// Reads an existing database and writes the chosen format to standard output; messages about
// failures go to standard error, so redirected CSV or JSON stays free of them.
int history_command(int argc, char **argv)
{
    const Args args(argc, argv, {"--db", "--from", "--to", "--format"}, {});
    if (!args.error.empty()) {
        return usage(args.error);
    }
    const std::string format = args.get("--format", "table");
    HistoryFormat f = HistoryFormat::table;
    if (format == "csv") {
        f = HistoryFormat::csv;
    } else if (format == "json") {
        f = HistoryFormat::json;
    } else if (format != "table") {
        return usage("--format wants table, csv or json");
    }
    std::string lower, upper;
    // A bound that was not given arrives here as an empty string, which day_bounds accepts, so
    // either end of the range may be left open.
    if (!day_bounds(args.get("--from"), args.get("--to"), &lower, &upper)) {
        return usage("--from and --to want a valid date YYYY-MM-DD (a day that exists)");
    }
    const std::string path = args.get("--db", kDefaultDb);
    if (!database_exists(path)) {
        return kExitDatabase;
    }
    try {
        const Database db(path, Database::Access::read);
        // Schema version 0 is reported as a database without records. Only the table gets this
        // sentence; CSV and JSON go on to format_history, so the sentence never ends up in output
        // that another program parses.
        if (db.schema_version() == 0 && f == HistoryFormat::table) {
            std::fputs("(no records yet)\n", stdout);
            return kExitOk;
        }
        // Rows and conflicts are fetched with the same bounds, as format_history expects conflicts
        // of the same range as the rows.
        std::fputs(format_history(db.hours(lower, upper), f, db.conflicts(lower, upper)).c_str(),
                   stdout);
        return kExitOk;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "wristlink: %s\n", e.what());
        // A refused database gives status 3; any other database error counts as a failure during
        // the run and gives 1.
        return e.refused() ? kExitDatabase : kExitFailure;
    }
}

int chart_command(int argc, char **argv)
{
    const Args args(argc, argv, {"--db", "--day", "--out"}, {});
    if (!args.error.empty()) {
        return usage(args.error);
    }
    const std::string day = args.get("--day"), out = args.get("--out");
    std::string lower, upper;
    // This has to come before day_bounds, which takes an empty day as valid; without it a missing
    // --day would not be caught there.
    if (day.empty()) {
        return usage("chart needs --day YYYY-MM-DD");
    }
    // Both bounds are inclusive, so passing the same day twice selects exactly that day.
    if (!day_bounds(day, day, &lower, &upper)) {
        return usage("--day " + day + " is not a valid date (YYYY-MM-DD, a day that exists)");
    }
    if (out.empty()) {
        return usage("chart needs --out FILE.png or FILE.svg");
    }
    const std::string path = args.get("--db", kDefaultDb);
    if (!database_exists(path)) {
        return kExitDatabase;
    }
    try {
        const Database db(path, Database::Access::read);
        draw_chart(db.hours(lower, upper), day, out);
        return kExitOk;
    } catch (const DatabaseError &e) {
        std::fprintf(stderr, "wristlink: %s\n", e.what());
        return e.refused() ? kExitDatabase : kExitFailure;
    } catch (const std::invalid_argument &e) {
        // invalid_argument derives from std::exception, so its handler must stand before the
        // general one. That way it gives the usage text and status 2 rather than status 1.
        return usage(e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wristlink: %s\n", e.what());
        return kExitFailure;
    }
}

} // namespace

// Picks the command from argv[1] and returns its status as that of the process. The commands get
// the full argv, since Args skips the first two entries itself.
int main(int argc, char **argv)
{
    // A file size limit (ulimit -f) would otherwise kill the process in the middle of a write:
    // the record is reported and not acknowledged, as on a full disk.
    Database::catch_file_size_limit();
    if (argc < 2) {
        return usage("no command");
    }
    const std::string command = argv[1];
    if (command == "sync") {
        return sync_command(argc, argv);
    }
    if (command == "history") {
        return history_command(argc, argv);
    }
    if (command == "chart") {
        return chart_command(argc, argv);
    }
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return usage("unknown command " + command);
}
