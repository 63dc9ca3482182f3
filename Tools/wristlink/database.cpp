#include "database.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace wristlink {

namespace {

constexpr int kBusyTimeoutMs = 2000;

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db), false);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int i, const std::string &text)
    {
        sqlite3_bind_text(stmt_, i, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    void bind_null(int i) { sqlite3_bind_null(stmt_, i); }
    // True while a row is available; throws on an error.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        throw DatabaseError(std::string("database: ") + sqlite3_errmsg(db_), false);
    }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const
    {
        const unsigned char *t = sqlite3_column_text(stmt_, col);
        return t ? reinterpret_cast<const char *>(t) : "";
    }

  private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// A transaction rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(sqlite3 *db) : db_(db) { run("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!done_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit()
    {
        run("COMMIT");
        done_ = true;
    }

  private:
    void run(const char *sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string what = std::string("database: ") + (err ? err : "error");
            sqlite3_free(err);
            throw DatabaseError(what, false);
        }
    }
    sqlite3 *db_;
    bool done_ = false;
};

bool file_size(const std::string &path, off_t *size)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    *size = st.st_size;
    return true;
}

bool has_sqlite_header(const std::string &path)
{
    static constexpr char kMagic[] = "SQLite format 3";
    std::array<char, sizeof kMagic> head{};
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), head.size());
    return in.gcount() == static_cast<std::streamsize>(head.size()) &&
           std::memcmp(head.data(), kMagic, sizeof kMagic) == 0;
}

struct Identity {
    int64_t application_id = 0;
    int64_t version = 0;
    int64_t objects = 0;
    std::string damage; // the first problem the integrity check found; empty: none
};

// Reads what the file says it is through a read-only connection, so that a file we refuse is
// never written, not even by a journal-mode change.
Identity identify(const std::string &path)
{
    sqlite3 *ro = nullptr;
    if (sqlite3_open_v2(path.c_str(), &ro, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::string what = path + ": " + (ro ? sqlite3_errmsg(ro) : "cannot open");
        sqlite3_close(ro);
        throw DatabaseError(what, true);
    }
    Identity id;
    try {
        Statement app(ro, "PRAGMA application_id");
        if (app.step()) {
            id.application_id = app.integer(0);
        }
        Statement ver(ro, "PRAGMA user_version");
        if (ver.step()) {
            id.version = ver.integer(0);
        }
        Statement objects(ro, "SELECT count(*) FROM sqlite_master");
        if (objects.step()) {
            id.objects = objects.integer(0);
        }
        // A damaged file can still answer the queries above, and one whose key index has lost
        // rows would then store an hour twice or miss it: the whole file is checked once, its
        // first problem named.
        Statement check(ro, "PRAGMA integrity_check(1)");
        if (check.step() && check.text(0) != "ok") {
            id.damage = check.text(0);
        }
    } catch (const DatabaseError &e) {
        sqlite3_close(ro);
        throw DatabaseError(path + ": not a readable SQLite database (" + e.what() + ")", true);
    }
    sqlite3_close(ro);
    return id;
}

} // namespace

bool operator==(const HourRow &a, const HourRow &b)
{
    return std::tie(a.hour_start, a.steps, a.bpm, a.via, a.received_at) ==
           std::tie(b.hour_start, b.steps, b.bpm, b.via, b.received_at);
}

Database::Database(const std::string &path) : path_(path)
{
    off_t size = 0;
    int from = 0;
    if (file_size(path, &size) && size > 0) {
        if (!has_sqlite_header(path)) {
            throw DatabaseError(path + " is not an SQLite database; refusing to overwrite it",
                                true);
        }
        const Identity id = identify(path);
        if (!id.damage.empty()) {
            throw DatabaseError(path + " is a damaged SQLite database (" + id.damage +
                                    "); refusing to change it",
                                true);
        }
        if (id.application_id == kApplicationId) {
            // Layouts are numbered from 0 (new) up; a number below that is damage, and migrating
            // from it would run steps that do not exist.
            if (id.version < 0) {
                throw DatabaseError(path +
                                        " is a wristlink database with no valid layout number (" +
                                        std::to_string(id.version) + "); refusing to change it",
                                    true);
            }
            if (id.version > kSchemaVersion) {
                throw DatabaseError(path + " was written by a newer wristlink (schema " +
                                        std::to_string(id.version) + ", this one knows up to " +
                                        std::to_string(kSchemaVersion) + "); refusing to change it",
                                    true);
            }
            from = static_cast<int>(id.version);
        } else if (id.application_id != 0 || id.objects != 0) {
            char app[16];
            std::snprintf(app, sizeof app, "0x%08llx",
                          static_cast<unsigned long long>(id.application_id));
            throw DatabaseError(path +
                                    " is an SQLite database of another program (application id " +
                                    app + ", " + std::to_string(id.objects) +
                                    " schema objects), not a wristlink database; refusing to "
                                    "change it",
                                true);
        }
    }
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string what = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(what, false);
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        migrate(from);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char *sql) const
{
    char *err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string what = path_ + ": " + (err ? err : "error");
        sqlite3_free(err);
        throw DatabaseError(what, false);
    }
}

void Database::migrate(int from)
{
    // Each step takes the layout from version i to i + 1.
    static constexpr std::array<const char *, kSchemaVersion> kSteps{
        "CREATE TABLE hours ("
        " hour_start TEXT PRIMARY KEY NOT NULL,"
        " steps INTEGER NOT NULL CHECK (steps >= 0),"
        " bpm INTEGER CHECK (bpm IS NULL OR bpm > 0),"
        " via TEXT NOT NULL CHECK (via IN ('live', 'backlog')),"
        " received_at TEXT NOT NULL);"
        "PRAGMA application_id = 1465011275;",
        "CREATE TABLE watch_clock ("
        " id INTEGER PRIMARY KEY CHECK (id = 1),"
        " watch_time TEXT NOT NULL,"
        " set_at_unix INTEGER NOT NULL);",
    };
    static_assert(kApplicationId == 1465011275, "the first step writes the application id");
    for (int v = from; v < kSchemaVersion; ++v) {
        Transaction tx(db_);
        exec(kSteps[static_cast<std::size_t>(v)]);
        exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        tx.commit();
    }
}

Database::Upsert Database::upsert(const HourRow &row)
{
    Transaction tx(db_);
    Upsert result = Upsert::inserted;
    {
        Statement old(db_, "SELECT steps, bpm, via FROM hours WHERE hour_start = ?");
        old.bind(1, row.hour_start);
        if (old.step()) {
            const std::optional<int> bpm =
                old.is_null(1) ? std::nullopt
                               : std::optional<int>(static_cast<int>(old.integer(1)));
            const bool same =
                old.integer(0) == row.steps && bpm == row.bpm && old.text(2) == row.via;
            result = same ? Upsert::unchanged : Upsert::replaced;
        }
    }
    Statement put(db_,
                  "INSERT INTO hours (hour_start, steps, bpm, via, received_at)"
                  " VALUES (?, ?, ?, ?, ?)"
                  " ON CONFLICT (hour_start) DO UPDATE SET steps = excluded.steps,"
                  " bpm = excluded.bpm, via = excluded.via, received_at = excluded.received_at");
    put.bind(1, row.hour_start);
    put.bind(2, int64_t{row.steps});
    if (row.bpm) {
        put.bind(3, int64_t{*row.bpm});
    } else {
        put.bind_null(3);
    }
    put.bind(4, row.via);
    put.bind(5, row.received_at);
    put.step();
    tx.commit();
    return result;
}

std::vector<HourRow> Database::hours(const std::string &from, const std::string &to) const
{
    Statement q(db_, "SELECT hour_start, steps, bpm, via, received_at FROM hours"
                     " WHERE (?1 = '' OR hour_start >= ?1) AND (?2 = '' OR hour_start < ?2)"
                     " ORDER BY hour_start");
    q.bind(1, from);
    q.bind(2, to);
    std::vector<HourRow> rows;
    while (q.step()) {
        HourRow r;
        r.hour_start = q.text(0);
        r.steps = static_cast<int>(q.integer(1));
        if (!q.is_null(2)) {
            r.bpm = static_cast<int>(q.integer(2));
        }
        r.via = q.text(3);
        r.received_at = q.text(4);
        rows.push_back(std::move(r));
    }
    return rows;
}

int64_t Database::count() const
{
    Statement q(db_, "SELECT count(*) FROM hours");
    q.step();
    return q.integer(0);
}

void Database::set_clock(const ClockSetting &setting)
{
    Transaction tx(db_);
    Statement put(db_, "INSERT OR REPLACE INTO watch_clock (id, watch_time, set_at_unix)"
                       " VALUES (1, ?, ?)");
    put.bind(1, setting.watch_time);
    put.bind(2, setting.set_at_unix);
    put.step();
    tx.commit();
}

std::optional<ClockSetting> Database::clock() const
{
    Statement q(db_, "SELECT watch_time, set_at_unix FROM watch_clock WHERE id = 1");
    if (!q.step()) {
        return std::nullopt;
    }
    return ClockSetting{q.text(0), q.integer(1)};
}

int Database::schema_version() const
{
    Statement q(db_, "PRAGMA user_version");
    q.step();
    return static_cast<int>(q.integer(0));
}

std::string Database::journal_mode() const
{
    Statement q(db_, "PRAGMA journal_mode");
    q.step();
    return q.text(0);
}

} // namespace wristlink
