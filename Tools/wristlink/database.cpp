#include "database.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>

namespace wristlink {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Raised by SIGXFSZ: a write went past the file size limit and failed with EFBIG. SQLite reports
// that as a plain I/O error, and errno is gone by the time the error reaches us.
volatile std::sig_atomic_t g_file_size_limit_hit = 0;
void on_file_size_limit(int)
{
    g_file_size_limit_hit = 1;
}

// What went wrong on a connection, in words a user acts on: a full disk, a file size limit
// (ulimit -f) and a read-only file are named as such, not as SQLite's "disk I/O error".
std::string describe(sqlite3 *db)
{
    const int rc = sqlite3_extended_errcode(db) & 0xff;
    const int sys = sqlite3_system_errno(db);
    const std::string msg = sqlite3_errmsg(db);
    if (sys == EFBIG || (rc == SQLITE_IOERR && g_file_size_limit_hit)) {
        return "the file size limit is reached (ulimit -f; " + msg + ")";
    }
    if (rc == SQLITE_FULL || sys == ENOSPC || sys == EDQUOT) {
        return "the disk is full (" + msg + ")";
    }
    if (rc == SQLITE_READONLY || sys == EROFS) {
        return "the database is read-only (" + msg + ")";
    }
    return msg;
}

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    Statement(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            throw DatabaseError("database: " + describe(db), false);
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
    void bind(int i, const std::optional<int> &value)
    {
        if (value) {
            bind(i, int64_t{*value});
        } else {
            sqlite3_bind_null(stmt_, i);
        }
    }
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
        throw DatabaseError("database: " + describe(db_), false);
    }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::optional<int> optional_int(int col) const
    {
        return is_null(col) ? std::nullopt : std::optional<int>(static_cast<int>(integer(col)));
    }
    std::string text(int col) const
    {
        const unsigned char *t = sqlite3_column_text(stmt_, col);
        return t ? reinterpret_cast<const char *>(t) : "";
    }

  private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// A write transaction, taken at once (so the layout read inside it cannot change before the
// commit), rolled back unless committed.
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
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw DatabaseError("database: " + describe(db_), false);
        }
    }
    sqlite3 *db_;
    bool done_ = false;
};

bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool file_size(const std::string &path, off_t *size)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    *size = st.st_size;
    return true;
}

// Whether `path`, or the directory it would be created in, is on a filesystem mounted read-only.
bool on_read_only_filesystem(const std::string &path)
{
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) {
        const auto slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
        if (statvfs(dir.c_str(), &vfs) != 0) {
            return false;
        }
    }
    return (vfs.f_flag & ST_RDONLY) != 0;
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

// `path` as an SQLite URI with `query`: the characters a URI gives a meaning are escaped.
std::string uri(const std::string &path, const std::string &query)
{
    std::string out = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "?" + query;
}

sqlite3 *open_connection(const std::string &path, const std::string &query, int flags,
                         bool refused_if_not)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(uri(path, query).c_str(), &db, flags | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        std::string what = path + ": " + (db ? describe(db) : "cannot open");
        sqlite3_close(db);
        throw DatabaseError(what, refused_if_not);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

struct Identity {
    int64_t application_id = 0;
    int64_t version = 0;
    int64_t objects = 0;
    std::string damage; // the first problem the integrity check found; empty: none
};

Identity read_identity(sqlite3 *db, bool check_integrity)
{
    Identity id;
    Statement app(db, "PRAGMA application_id");
    if (app.step()) {
        id.application_id = app.integer(0);
    }
    Statement ver(db, "PRAGMA user_version");
    if (ver.step()) {
        id.version = ver.integer(0);
    }
    Statement objects(db, "SELECT count(*) FROM sqlite_master");
    if (objects.step()) {
        id.objects = objects.integer(0);
    }
    if (check_integrity) {
        // A damaged file can still answer the queries above, and one whose key index has lost
        // rows would then store an hour twice or miss it: the whole file is checked once, its
        // first problem named.
        Statement check(db, "PRAGMA integrity_check(1)");
        if (check.step() && check.text(0) != "ok") {
            id.damage = check.text(0);
        }
    }
    return id;
}

// Why a file of this identity is not taken as a wristlink database, or empty; `version` is its
// layout (0 for a new file) when it is taken.
std::string refusal(const std::string &path, const Identity &id, int *version)
{
    *version = 0;
    if (!id.damage.empty()) {
        return path + " is a damaged SQLite database (" + id.damage + "); refusing to change it";
    }
    if (id.application_id == Database::kApplicationId) {
        // Layouts are numbered from 0 (new) up; a number below that is damage, and migrating
        // from it would run steps that do not exist.
        if (id.version < 0) {
            return path + " is a wristlink database with no valid layout number (" +
                   std::to_string(id.version) + "); refusing to change it";
        }
        if (id.version > Database::kSchemaVersion) {
            return path + " was written by a newer wristlink (schema " +
                   std::to_string(id.version) + ", this one knows up to " +
                   std::to_string(Database::kSchemaVersion) + "); refusing to change it";
        }
        *version = static_cast<int>(id.version);
        return {};
    }
    if (id.application_id != 0 || id.objects != 0) {
        char app[16];
        std::snprintf(app, sizeof app, "0x%08llx",
                      static_cast<unsigned long long>(id.application_id));
        return path + " is an SQLite database of another program (application id " + app + ", " +
               std::to_string(id.objects) +
               " schema objects), not a wristlink database; refusing to change it";
    }
    return {};
}

// Reads what the file says it is through a read-only connection, so that a file we refuse is
// never written, not even by a journal-mode change; and a refused file keeps no -wal or -shm
// file that the reading made beside it. On a read-only filesystem the file cannot change under
// us, and is read as immutable (which needs neither file).
int identify(const std::string &path, bool read_only_filesystem)
{
    const bool had_wal = exists(path + "-wal"), had_shm = exists(path + "-shm");
    int version = 0;
    std::string why;
    sqlite3 *ro = open_connection(path, read_only_filesystem ? "mode=ro&immutable=1" : "mode=ro",
                                  SQLITE_OPEN_READONLY, true);
    try {
        why = refusal(path, read_identity(ro, true), &version);
    } catch (const DatabaseError &e) {
        why = path + ": not a readable SQLite database (" + e.what() + ")";
    }
    sqlite3_close(ro);
    if (!why.empty()) {
        if (!had_wal) {
            unlink((path + "-wal").c_str());
        }
        if (!had_shm) {
            unlink((path + "-shm").c_str());
        }
        throw DatabaseError(why, true);
    }
    return version;
}

} // namespace

void Database::catch_file_size_limit()
{
    struct sigaction sa {};
    sa.sa_handler = on_file_size_limit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGXFSZ, &sa, nullptr);
}

bool operator==(const HourRow &a, const HourRow &b)
{
    return std::tie(a.hour_start, a.steps, a.bpm, a.via, a.received_at) ==
           std::tie(b.hour_start, b.steps, b.bpm, b.via, b.received_at);
}

Database::Database(const std::string &path, Access access) : path_(path)
{
    const bool read_only_fs = on_read_only_filesystem(path);
    if (access == Access::write && read_only_fs) {
        throw DatabaseError(path + " is on a read-only filesystem; wristlink cannot store records "
                                   "there",
                            false);
    }
    off_t size = 0;
    const bool present = file_size(path, &size);
    if (present && size > 0) {
        if (!has_sqlite_header(path)) {
            throw DatabaseError(path + " is not an SQLite database; refusing to overwrite it",
                                true);
        }
        version_ = identify(path, read_only_fs);
    }
    if (access == Access::read) {
        // Nothing is created or converted: a file with no layout yet holds no records. A
        // writable file is read through an ordinary connection, whose close removes the -wal
        // and -shm files when it is the last one.
        if (!present || size == 0 || version_ == 0) {
            version_ = 0;
            return;
        }
        const bool writable = !read_only_fs && ::access(path.c_str(), W_OK) == 0;
        db_ = open_connection(path,
                              read_only_fs ? "mode=ro&immutable=1"
                              : writable   ? "mode=rw"
                                           : "mode=ro",
                              writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, false);
        return;
    }
    db_ = open_connection(path, "mode=rwc", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false);
    try {
        if (sqlite3_db_readonly(db_, "main") == 1) {
            throw DatabaseError(path + ": the database is read-only (no write permission); "
                                       "wristlink cannot store records there",
                                false);
        }
        migrate();
        enter_wal();
        exec("PRAGMA synchronous=FULL");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database()
{
    sqlite3_close(db_);
}

void Database::fail(const std::string &what) const
{
    throw DatabaseError(path_ + ": " + what + ": " + describe(db_), false);
}

void Database::exec(const char *sql) const
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(sql);
    }
}

void Database::enter_wal()
{
    // The switch to the write-ahead log needs the file to itself for a moment, and SQLite
    // answers "database is locked" at once, without its busy handler, while another program
    // reads it (two syncs starting together on a new file). Try again until the same timeout
    // every other statement waits; a file the other program already switched needs nothing.
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && journal_mode() == "wal") {
            return;
        }
        const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK;
        if (!busy || waited >= kBusyTimeoutMs) {
            fail("PRAGMA journal_mode=WAL");
        }
        usleep(kPauseMs * 1000);
    }
}

void Database::migrate()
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
        "CREATE TABLE conflicts ("
        " id INTEGER PRIMARY KEY,"
        " hour_start TEXT NOT NULL,"
        " steps INTEGER NOT NULL CHECK (steps >= 0),"
        " bpm INTEGER CHECK (bpm IS NULL OR bpm > 0),"
        " via TEXT NOT NULL CHECK (via IN ('live', 'backlog')),"
        " received_at TEXT NOT NULL);"
        "CREATE INDEX conflicts_by_hour ON conflicts (hour_start);",
    };
    static_assert(kApplicationId == 1465011275, "the first step writes the application id");
    // The layout is read again under the write lock: another program may have created or
    // migrated the file since it was identified, and its steps must not run twice.
    Transaction tx(db_);
    const std::string why = refusal(path_, read_identity(db_, false), &version_);
    if (!why.empty()) {
        throw DatabaseError(why, true);
    }
    if (version_ == kSchemaVersion) {
        return; // rolled back: nothing was written
    }
    for (int v = version_; v < kSchemaVersion; ++v) {
        exec(kSteps[static_cast<std::size_t>(v)]);
    }
    exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.commit();
    version_ = kSchemaVersion;
}

Database::Stored Database::store(const HourRow &row)
{
    Transaction tx(db_);
    // 1: the same values are stored already; 0: the hour holds a different row; none: empty.
    const auto match = [&](const char *sql) -> std::optional<bool> {
        Statement q(db_, sql);
        q.bind(1, row.hour_start);
        q.bind(2, int64_t{row.steps});
        q.bind(3, row.bpm);
        if (!q.step()) {
            return std::nullopt;
        }
        return q.integer(0) == 1;
    };
    const auto put = [&](const char *sql) {
        Statement q(db_, sql);
        q.bind(1, row.hour_start);
        q.bind(2, int64_t{row.steps});
        q.bind(3, row.bpm);
        q.bind(4, row.via);
        q.bind(5, row.received_at);
        q.step();
    };
    const auto stored = match("SELECT steps = ?2 AND bpm IS ?3 FROM hours WHERE hour_start = ?1");
    if (!stored) {
        put("INSERT INTO hours (hour_start, steps, bpm, via, received_at) VALUES (?, ?, ?, ?, ?)");
        tx.commit();
        return Stored::inserted;
    }
    if (*stored || match("SELECT 1 FROM conflicts WHERE hour_start = ?1 AND steps = ?2"
                         " AND bpm IS ?3")) {
        return Stored::repeat;
    }
    put("INSERT INTO conflicts (hour_start, steps, bpm, via, received_at) VALUES (?, ?, ?, ?, ?)");
    tx.commit();
    return Stored::conflict;
}

namespace {

std::vector<HourRow> read_rows(sqlite3 *db, const char *sql, const std::string &from,
                               const std::string &to)
{
    std::vector<HourRow> rows;
    if (!db) {
        return rows;
    }
    Statement q(db, sql);
    q.bind(1, from);
    q.bind(2, to);
    while (q.step()) {
        rows.push_back(
            {q.text(0), static_cast<int>(q.integer(1)), q.optional_int(2), q.text(3), q.text(4)});
    }
    return rows;
}

} // namespace

std::vector<HourRow> Database::hours(const std::string &from, const std::string &to) const
{
    return read_rows(db_,
                     "SELECT hour_start, steps, bpm, via, received_at FROM hours"
                     " WHERE (?1 = '' OR hour_start >= ?1) AND (?2 = '' OR hour_start < ?2)"
                     " ORDER BY hour_start",
                     from, to);
}

std::vector<HourRow> Database::conflicts(const std::string &from, const std::string &to) const
{
    if (version_ < 3) {
        return {};
    }
    return read_rows(db_,
                     "SELECT hour_start, steps, bpm, via, received_at FROM conflicts"
                     " WHERE (?1 = '' OR hour_start >= ?1) AND (?2 = '' OR hour_start < ?2)"
                     " ORDER BY hour_start, id",
                     from, to);
}

int64_t Database::count() const
{
    if (!db_) {
        return 0;
    }
    Statement q(db_, "SELECT count(*) FROM hours");
    q.step();
    return q.integer(0);
}

int64_t Database::conflict_count() const
{
    if (!db_ || version_ < 3) {
        return 0;
    }
    Statement q(db_, "SELECT count(*) FROM conflicts");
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
    if (!db_ || version_ < 2) {
        return std::nullopt;
    }
    Statement q(db_, "SELECT watch_time, set_at_unix FROM watch_clock WHERE id = 1");
    if (!q.step()) {
        return std::nullopt;
    }
    return ClockSetting{q.text(0), q.integer(1)};
}

int Database::schema_version() const
{
    if (!db_) {
        return 0;
    }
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
