// The database: one row per hour and the conflicting records beside it, migration of the older
// layouts, reading that writes nothing, programs creating one file at once, refusal of foreign
// files, and committed rows surviving a process that dies without closing.
#include "database.h"
#include "scratch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace wristlink;
using testsupport::read_file;
using testsupport::ScratchDir;

// The fixed received_at keeps rows built here alike in that field, so comparing a stored row with
// a freshly built one turns on the hour, steps, bpm and route.
HourRow row(const std::string &start, int steps, std::optional<int> bpm, const std::string &via)
{
    return {start, steps, bpm, via, "2026-05-21T12:00:00+00:00"};
}

// Runs SQL on a file through its own connection, as another program would.
void raw_sql(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The close comes before the assertion because a failing ASSERT returns at once and would skip
    // it. Closing the last connection also folds a WAL file back into the database, so the caller
    // finds no -wal or -shm beside the file.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
}

TEST(Database, AStoredRecordIsNeverReplacedADifferentOneIsKeptAsAConflict)
{
    ScratchDir dir;
    Database db(dir.file("w.sqlite"));
    EXPECT_EQ(db.schema_version(), Database::kSchemaVersion);
    EXPECT_EQ(db.journal_mode(), "wal");
    using S = Database::Stored;
    // The nine stores below give two inserted, three conflict and four repeat. The two inserted
    // rows are what count() reports, the three conflicts what conflict_count() reports, and a
    // repeat adds to neither.
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 4660, 70, "live")), S::inserted);
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 4660, 70, "live")), S::repeat);
    // The watch's log repeats the hour: the same values by another route are the same record.
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 4660, 70, "backlog")), S::repeat);
    EXPECT_EQ(db.store(row("2026-05-21T10:00:00", 12, std::nullopt, "live")), S::inserted);
    // A missing heart rate equals a missing heart rate here. A plain SQL = between two NULLs is
    // not true, so a comparison written that way would turn this repeat into a conflict.
    EXPECT_EQ(db.store(row("2026-05-21T10:00:00", 12, std::nullopt, "backlog")), S::repeat);
    // Different values for a stored hour (a foreign device, a clock set back): both are kept,
    // each different record once, and the first stays the hour's row.
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 0, 50, "live")), S::conflict);
    // The record differs from the hour's row (4660, 70) but matches the conflict kept just above,
    // so a new record has to be compared with the kept conflicts as well as with the row.
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 0, 50, "backlog")), S::repeat);
    // Equal steps are not enough: no heart rate against a stored 70 is a different record.
    EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 4660, std::nullopt, "backlog")), S::conflict);
    // The reverse case: a heart rate arriving for an hour stored without one is kept as a conflict
    // and does not fill the gap in the row.
    EXPECT_EQ(db.store(row("2026-05-21T10:00:00", 12, 61, "live")), S::conflict);
    const auto rows = db.hours();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], row("2026-05-21T09:00:00", 4660, 70, "live"));
    EXPECT_EQ(rows[1], row("2026-05-21T10:00:00", 12, std::nullopt, "live"));
    EXPECT_EQ(db.count(), 2);
    EXPECT_EQ(db.conflict_count(), 3);
    const auto kept = db.conflicts();
    ASSERT_EQ(kept.size(), 3u);
    // The route is that of the first arrival: the backlog repeat of this record left "live" in
    // place.
    EXPECT_EQ(kept[0], row("2026-05-21T09:00:00", 0, 50, "live"));
    EXPECT_EQ(kept[1], row("2026-05-21T09:00:00", 4660, std::nullopt, "backlog"));
    EXPECT_EQ(kept[2], row("2026-05-21T10:00:00", 12, 61, "live"));
    // The two arguments are a lower and an upper bound, and an empty string leaves that side open.
    // The lower bound is inclusive and the upper exclusive: with rows at 09:00 and 10:00, a bound
    // of 10:00 selects only 10:00 as the lower and only 09:00 as the upper.
    EXPECT_EQ(db.conflicts("2026-05-21T10:00:00", "").size(), 1u);
    EXPECT_EQ(db.hours("2026-05-21T10:00:00", "").size(), 1u);
    EXPECT_EQ(db.hours("", "2026-05-21T10:00:00").size(), 1u);
}

TEST(Database, ReopensAndKeepsTheClockSetting)
{
    ScratchDir dir;
    {
        Database db(dir.file("w.sqlite"));
        db.store(row("2026-05-21T09:00:00", 1, 60, "live"));
        db.set_clock({"2026-05-21 09:59:50", 1800000000});
    }
    // The inner scope has destroyed the first Database, so the count and the clock read here come
    // from the file and not from an object still open.
    Database again(dir.file("w.sqlite"));
    EXPECT_EQ(again.count(), 1);
    ASSERT_TRUE(again.clock());
    EXPECT_EQ(again.clock()->watch_time, "2026-05-21 09:59:50");
    EXPECT_EQ(again.clock()->set_at_unix, 1800000000);
}

// Layout 1 has the hours table alone. Its single row has no heart rate and came by the backlog, so
// the migration has to carry both a NULL and the route across.
constexpr const char *kFirstLayout =
    "CREATE TABLE hours (hour_start TEXT PRIMARY KEY NOT NULL, steps INTEGER NOT NULL"
    " CHECK (steps >= 0), bpm INTEGER CHECK (bpm IS NULL OR bpm > 0), via TEXT NOT"
    " NULL CHECK (via IN ('live', 'backlog')), received_at TEXT NOT NULL);"
    "PRAGMA application_id = 1465011275; PRAGMA user_version = 1;"
    "INSERT INTO hours VALUES ('2026-05-21T09:00:00', 321, NULL, 'backlog',"
    " '2026-05-21T10:00:01+00:00');";
// Runs after kFirstLayout, so layout 2 is layout 1 plus the clock table, and the later
// user_version replaces the 1 set before. The CHECK on id limits the table to one row.
constexpr const char *kSecondLayoutStep =
    "CREATE TABLE watch_clock (id INTEGER PRIMARY KEY CHECK (id = 1), watch_time TEXT NOT NULL,"
    " set_at_unix INTEGER NOT NULL);"
    "INSERT INTO watch_clock VALUES (1, '2026-05-21 09:30:00', 7); PRAGMA user_version = 2;";

// Reads the layout number through plain SQLite and read-only, because opening a Database for
// writing would convert the file and hide the number being checked. The result is -1 when no row
// comes back.
int user_version(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr);
    const int v = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return v;
}

TEST(Database, MigratesTheEarlierLayoutsAndKeepsTheirRows)
{
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "layout 2" : "layout 1");
        ScratchDir dir;
        const std::string path = dir.file("old.sqlite");
        raw_sql(path, std::string(kFirstLayout) + (second ? kSecondLayoutStep : ""));
        {
            // Read for history, an older layout is read as it is and not converted.
            const Database reader(path, Database::Access::read);
            EXPECT_EQ(reader.hours().size(), 1u);
            EXPECT_TRUE(reader.conflicts().empty());
            EXPECT_EQ(reader.clock().has_value(), second);
        }
        // The number on disk is unchanged after the read; the next line opens the same file for
        // writing, and that is what converts it to layout 3.
        EXPECT_EQ(user_version(path), second ? 2 : 1);
        Database db(path);
        EXPECT_EQ(db.schema_version(), 3);
        // Layout 1 had no clock, and the migration must not invent one; the clock of layout 2 must
        // survive.
        EXPECT_EQ(db.clock().has_value(), second);
        ASSERT_EQ(db.hours().size(), 1u);
        EXPECT_EQ(db.hours()[0], (HourRow{"2026-05-21T09:00:00", 321, std::nullopt, "backlog",
                                          "2026-05-21T10:00:01+00:00"}));
        // The migrated row holds 321 steps and no heart rate, so 5 and 60 conflict with it. This
        // also shows that a converted file can keep conflicts, which neither older layout had a
        // table for.
        EXPECT_EQ(db.store(row("2026-05-21T09:00:00", 5, 60, "live")), Database::Stored::conflict);
        db.set_clock({"2026-05-21 10:00:00", 1});
        EXPECT_EQ(db.clock()->watch_time, "2026-05-21 10:00:00");
    }
}

TEST(Database, ReadingNeverCreatesOrConvertsAFile)
{
    ScratchDir dir;
    const std::string empty = dir.write("empty.sqlite", "");
    {
        const Database db(empty, Database::Access::read);
        // SQLite takes a file of zero bytes as an empty database, so the layout number is 0 and
        // queries must cope with tables that do not exist.
        EXPECT_EQ(db.schema_version(), 0);
        EXPECT_TRUE(db.hours().empty());
        EXPECT_EQ(db.count(), 0);
    }
    EXPECT_EQ(read_file(empty), "");
    // A new SQLite file with nothing in it yet: no records, and it stays as it was.
    const std::string bare = dir.file("bare.sqlite");
    raw_sql(bare, "PRAGMA user_version = 0; VACUUM;");
    const std::string before = read_file(bare);
    {
        const Database db(bare, Database::Access::read);
        EXPECT_TRUE(db.hours().empty());
    }
    EXPECT_EQ(read_file(bare), before);
    EXPECT_FALSE(std::ifstream(bare + "-wal").good());
    EXPECT_FALSE(std::ifstream(bare + "-shm").good());
}

// Programs that create one new database at the same moment all end with it: the layout is read
// again under the write lock, so no step runs twice.
TEST(Database, ProcessesCreatingOneNewFileAtOnceAllSucceed)
{
    // Whether the two processes really collide depends on timing, so the race is run 20 times,
    // each on a fresh directory.
    constexpr int kRounds = 20, kProcesses = 2;
    for (int round = 0; round < kRounds; ++round) {
        ScratchDir dir;
        const std::string path = dir.file("new.sqlite");
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            // The child must leave through _exit on both paths. Falling out of this block would
            // let it carry on the parent's loop, and its ScratchDir would be destroyed while the
            // others still use the directory.
            if (pid == 0) {
                try {
                    Database db(path);
                    // Process 0 stores hour 00 and process 1 hour 01, so neither can be a repeat
                    // or a conflict of the other and the final count must equal kProcesses.
                    db.store(row("2026-05-21T0" + std::to_string(p) + ":00:00", p, 60, "live"));
                    _exit(0);
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "round %d process %d: %s\n", round, p, e.what());
                    _exit(3);
                }
            }
            pids.push_back(pid);
        }
        for (const pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const Database db(path);
        EXPECT_EQ(db.count(), kProcesses) << "round " << round;
    }
}

TEST(Database, RefusesWhatIsNotAWristlinkDatabaseAndLeavesItAlone)
{
    struct Case {
        const char *name;
        std::string sql; // empty: the file holds `text`
        std::string text;
        const char *why;
    };
    // The texts hold what each refusal must say. The binary case gives its length, since its first
    // byte is a NUL that would end a C string at once. The WAL case matters for the side files:
    // even reading such a database normally makes SQLite create -wal and -shm. The lost index has
    // no entries for a table of two rows, in a layout 2 file that would otherwise be due for
    // conversion.
    const Case cases[] = {
        {"text file", "", "hour,steps\n10,200\n", "not an SQLite database"},
        {"short binary", "", std::string("\0\1\2", 3), "not an SQLite database"},
        {"another program's tables", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');",
         "", "another program"},
        {"another application id", "PRAGMA application_id = 42;", "", "another program"},
        {"another program's database in WAL mode",
         "PRAGMA journal_mode = WAL; CREATE TABLE notes (t TEXT);", "", "another program"},
        {"a newer wristlink",
         "CREATE TABLE hours (x); PRAGMA application_id = 1465011275; PRAGMA user_version = 9;", "",
         "newer wristlink"},
        {"a wristlink database whose index has lost its rows",
         "CREATE TABLE hours (hour_start TEXT PRIMARY KEY NOT NULL, steps INTEGER NOT NULL,"
         " bpm INTEGER, via TEXT NOT NULL, received_at TEXT NOT NULL);"
         "CREATE TABLE spare (k TEXT PRIMARY KEY);"
         "INSERT INTO hours VALUES ('2026-05-21T09:00:00', 10, 70, 'live', 'x');"
         "INSERT INTO hours VALUES ('2026-05-21T10:00:00', 20, 71, 'live', 'x');"
         "CREATE TABLE watch_clock (id INTEGER PRIMARY KEY, watch_time TEXT NOT NULL,"
         " set_at_unix INTEGER NOT NULL);"
         "PRAGMA application_id = 1465011275; PRAGMA user_version = 2;"
         // The hours' key index now points at the other table's empty one.
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master"
         " WHERE name = 'sqlite_autoindex_spare_1') WHERE name = 'sqlite_autoindex_hours_1';",
         "", "damaged"},
        {"a wristlink layout number below zero",
         "CREATE TABLE hours (x); PRAGMA application_id = 1465011275; PRAGMA user_version = -3;",
         "", "no valid layout number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("other.db");
        if (c.sql.empty()) {
            dir.write("other.db", c.text);
        } else {
            raw_sql(path, c.sql);
        }
        // The bytes are taken after the setup and before the first opening, so any header change,
        // conversion or journal switch by a refused opening shows up as a difference.
        const std::string before = read_file(path);
        try {
            Database db(path);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.refused());
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(path), before);
        EXPECT_FALSE(std::ifstream(path + "-wal").good());
        EXPECT_FALSE(std::ifstream(path + "-shm").good());
        // history and chart refuse it the same way.
        EXPECT_THROW(Database(path, Database::Access::read), DatabaseError);
        EXPECT_EQ(read_file(path), before);
        EXPECT_FALSE(std::ifstream(path + "-wal").good());
        EXPECT_FALSE(std::ifstream(path + "-shm").good());
    }
}

TEST(Database, AnEmptyFileBecomesADatabase)
{
    ScratchDir dir;
    // The same zero-byte file that a reader leaves alone is given the current layout when opened
    // for writing.
    Database db(dir.write("empty.sqlite", ""));
    EXPECT_EQ(db.schema_version(), Database::kSchemaVersion);
}

TEST(Database, ACommittedRowSurvivesAProcessThatDiesWithoutClosing)
{
    ScratchDir dir;
    const std::string path = dir.file("w.sqlite");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto *db = new Database(path); // never closed: the process ends as if killed
        db->store(row("2026-05-21T09:00:00", 77, 61, "live"));
        // _exit runs no destructors or exit handlers, so SQLite gets no chance to close the
        // connection or fold its log into the main file.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The new connection has to recover the row from what the dead process left on disk. Waiting
    // for the child first makes sure its connection is gone.
    Database db(path);
    ASSERT_EQ(db.hours().size(), 1u);
    EXPECT_EQ(db.hours()[0].steps, 77);
}

} // namespace
