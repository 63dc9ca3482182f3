// The database: one row per hour, migration of an older layout, refusal of foreign files, and
// committed rows surviving a process that dies without closing.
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
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
}

TEST(Database, OneRowPerHourTheLatestArrivalWins)
{
    ScratchDir dir;
    Database db(dir.file("w.sqlite"));
    EXPECT_EQ(db.schema_version(), Database::kSchemaVersion);
    EXPECT_EQ(db.journal_mode(), "wal");
    EXPECT_EQ(db.upsert(row("2026-05-21T09:00:00", 4660, 70, "live")), Database::Upsert::inserted);
    EXPECT_EQ(db.upsert(row("2026-05-21T09:00:00", 4660, 70, "live")), Database::Upsert::unchanged);
    EXPECT_EQ(db.upsert(row("2026-05-21T10:00:00", 12, std::nullopt, "live")),
              Database::Upsert::inserted);
    // The watch's log repeats the hour: still one row, now marked as come by the backlog.
    EXPECT_EQ(db.upsert(row("2026-05-21T09:00:00", 4660, 70, "backlog")),
              Database::Upsert::replaced);
    const auto rows = db.hours();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], row("2026-05-21T09:00:00", 4660, 70, "backlog"));
    EXPECT_EQ(rows[1], row("2026-05-21T10:00:00", 12, std::nullopt, "live"));
    EXPECT_EQ(db.count(), 2);
    EXPECT_EQ(db.hours("2026-05-21T10:00:00", "").size(), 1u);
    EXPECT_EQ(db.hours("", "2026-05-21T10:00:00").size(), 1u);
}

TEST(Database, ReopensAndKeepsTheClockSetting)
{
    ScratchDir dir;
    {
        Database db(dir.file("w.sqlite"));
        db.upsert(row("2026-05-21T09:00:00", 1, 60, "live"));
        db.set_clock({"2026-05-21 09:59:50", 1800000000});
    }
    Database again(dir.file("w.sqlite"));
    EXPECT_EQ(again.count(), 1);
    ASSERT_TRUE(again.clock());
    EXPECT_EQ(again.clock()->watch_time, "2026-05-21 09:59:50");
    EXPECT_EQ(again.clock()->set_at_unix, 1800000000);
}

TEST(Database, MigratesTheFirstLayout)
{
    ScratchDir dir;
    const std::string path = dir.file("old.sqlite");
    raw_sql(path, "CREATE TABLE hours (hour_start TEXT PRIMARY KEY NOT NULL, steps INTEGER NOT NULL"
                  " CHECK (steps >= 0), bpm INTEGER CHECK (bpm IS NULL OR bpm > 0), via TEXT NOT"
                  " NULL CHECK (via IN ('live', 'backlog')), received_at TEXT NOT NULL);"
                  "PRAGMA application_id = 1465011275; PRAGMA user_version = 1;"
                  "INSERT INTO hours VALUES ('2026-05-21T09:00:00', 321, NULL, 'backlog',"
                  " '2026-05-21T10:00:01+00:00');");
    Database db(path);
    EXPECT_EQ(db.schema_version(), 2);
    EXPECT_FALSE(db.clock());
    db.set_clock({"2026-05-21 10:00:00", 1});
    EXPECT_TRUE(db.clock());
    ASSERT_EQ(db.hours().size(), 1u);
    EXPECT_EQ(db.hours()[0], (HourRow{"2026-05-21T09:00:00", 321, std::nullopt, "backlog",
                                      "2026-05-21T10:00:01+00:00"}));
}

TEST(Database, RefusesWhatIsNotAWristlinkDatabaseAndLeavesItAlone)
{
    struct Case {
        const char *name;
        std::string sql; // empty: the file holds `text`
        std::string text;
        const char *why;
    };
    const Case cases[] = {
        {"text file", "", "hour,steps\n10,200\n", "not an SQLite database"},
        {"short binary", "", std::string("\0\1\2", 3), "not an SQLite database"},
        {"another program's tables", "CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x');",
         "", "another program"},
        {"another application id", "PRAGMA application_id = 42;", "", "another program"},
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
    }
}

TEST(Database, AnEmptyFileBecomesADatabase)
{
    ScratchDir dir;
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
        db->upsert(row("2026-05-21T09:00:00", 77, 61, "live"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Database db(path);
    ASSERT_EQ(db.hours().size(), 1u);
    EXPECT_EQ(db.hours()[0].steps, 77);
}

} // namespace
