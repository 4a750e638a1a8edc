/*
 * Keeps a history of list fills in an SQLite file: each fill gets a row, and each of its rows a
 * sighting that points to a shared title. open checks the file's user_version without writing,
 * switches to WAL, applies any missing schema steps under a write lock, and then prepares the four
 * statements State keeps for the life of the connection. record_fill and prune_before each run in
 * one BEGIN IMMEDIATE transaction. Any failure rolls that transaction back and reports whether it
 * is worth trying again. A busy handler polls a locked file until the wait set by set_lock_wait
 * runs out or the stop flag is raised.
 */
#include "history/history_database.h"

#include <sqlite3.h>

#include <system_error>
#include <thread>

#include "history/sql_statement.h"

namespace velmora {
namespace {

// Each step brings the schema from the version before it to its own. Steps
// are only ever appended: a file of any older version is brought forward
// step by step.
struct Migration {
    // The user_version a file has after this step; migrate runs the steps in array order and skips
    // those at or below the file's version.
    int version;
    const char* sql;
};

constexpr Migration kMigrations[] = {
    // Titles kept in every row, times in seconds.
    {1,
     "CREATE TABLE fills(id INTEGER PRIMARY KEY, source INTEGER NOT NULL,"
     "                   time INTEGER NOT NULL);"
     "CREATE TABLE sightings(fill INTEGER NOT NULL, position INTEGER NOT NULL,"
     "                       rank INTEGER NOT NULL, title BLOB NOT NULL, badge INTEGER,"
     "                       PRIMARY KEY(fill, position));"},
    // Each title once, so a keyword is matched against every distinct title
    // rather than every row; times in milliseconds, so fills in the same
    // second keep their order; indexes for the trend queries.
    {2,
     "CREATE TABLE titles(id INTEGER PRIMARY KEY, text BLOB NOT NULL UNIQUE);"
     "INSERT INTO titles(text) SELECT DISTINCT title FROM sightings ORDER BY fill, position;"
     "CREATE TABLE sightings_by_row(fill INTEGER NOT NULL, position INTEGER NOT NULL,"
     "                              rank INTEGER NOT NULL, title INTEGER NOT NULL,"
     "                              badge INTEGER, PRIMARY KEY(fill, position)) WITHOUT ROWID;"
     "INSERT INTO sightings_by_row SELECT s.fill, s.position, s.rank, t.id, s.badge"
     "  FROM sightings s JOIN titles t ON t.text = s.title;"
     "DROP TABLE sightings;"
     "ALTER TABLE sightings_by_row RENAME TO sightings;"
     "UPDATE fills SET time = time * 1000;"
     "CREATE INDEX sightings_of_title ON sightings(title, fill);"
     "CREATE INDEX fills_of_source ON fills(source, time);"},
};
// One step per schema version: adding a step without raising kHistorySchemaVersion fails to
// compile.
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

// With the default 2000 ms wait, wait_for_lock sleeps 400 times before giving up.
constexpr int kLockPollMs = 5;

bool is_transient(int code) {
    // Masks off the extended part of the code, which open turns on. Busy, locked, full, I/O and
    // interrupt count as worth retrying; any other code marks the history as broken.
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_FULL ||
           primary == SQLITE_IOERR || primary == SQLITE_INTERRUPT;
}

}  // namespace

struct HistoryDatabase::State {
    sqlite3* db = nullptr;
    int lock_wait_ms = 2000;
    // Not owned; it is read on every lock wait, so it must stay alive while the connection is open
    // or be replaced through set_lock_wait.
    const std::atomic<bool>* stop = nullptr;
    SqlStatement insert_fill;
    SqlStatement find_title;
    SqlStatement insert_title;
    SqlStatement insert_sighting;

    // SQLite's busy handler: returning 1 retries the locked operation, and returning 0 makes it
    // fail with SQLITE_BUSY. attempts counts the earlier calls for the same wait, so the total
    // sleep is about lock_wait_ms.
    static int wait_for_lock(void* self, int attempts) {
        const auto* state = static_cast<const State*>(self);
        if (state->stop && state->stop->load()) return 0;
        if (attempts * kLockPollMs >= state->lock_wait_ms) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
        return 1;
    }

    std::string error_text() const { return db ? sqlite3_errmsg(db) : "cannot open the file"; }

    // Undoes a transaction left open by a failed write.
    void roll_back() {
        // Autocommit off means a transaction is still open.
        if (db && !sqlite3_get_autocommit(db)) run_sql(db, "ROLLBACK");
    }

    HistoryWrite failure(int code, std::string* why) {
        if (why) *why = error_text();
        roll_back();
        // The message is taken before the rollback, which could replace it.
        return is_transient(code) ? HistoryWrite::skipped : HistoryWrite::broken;
    }

    // The user_version, or -1 with the reason when it cannot be read.
    int schema_version(std::string* why) {
        SqlStatement read(db, "PRAGMA user_version");
        if (!read.valid() || read.step() != SQLITE_ROW) {
            if (why) *why = error_text();
            return -1;
        }
        return static_cast<int>(read.integer(0));
    }

    // The file is a list history this build can use: read only, so a file
    // that is refused stays exactly as it was. Its version, or -1.
    int usable_version(std::string* why) {
        const int version = schema_version(why);
        if (version < 0) return -1;
        if (version > kHistorySchemaVersion) {
            if (why)
                *why = "written by a newer Velmora (schema " + std::to_string(version) +
                       ", this one knows " + std::to_string(kHistorySchemaVersion) + ")";
            return -1;
        }
        if (version == 0) {
            // Version 0 is either a new empty file or some other SQLite database; only a file with
            // no schema objects is taken as new.
            SqlStatement tables(db, "SELECT count(*) FROM sqlite_schema");
            if (!tables.valid() || tables.step() != SQLITE_ROW) {
                if (why) *why = error_text();
                return -1;
            }
            if (tables.integer(0) != 0) {
                if (why) *why = "a database that is not a list history";
                return -1;
            }
        }
        return version;
    }

    bool migrate(std::string* why) {
        if (schema_version(why) == kHistorySchemaVersion) return true;
        // Another process may be migrating too: decide under the write lock.
        if (int code = run_sql(db, "BEGIN IMMEDIATE"); code != SQLITE_OK) {
            if (why) *why = error_text();
            return false;
        }
        // Read again under the lock: another process may have migrated meanwhile, and then every
        // step is skipped.
        const int version = usable_version(why);
        if (version < 0) {
            roll_back();
            return false;
        }
        for (const Migration& step : kMigrations) {
            if (step.version <= version) continue;
            if (run_sql(db, step.sql) != SQLITE_OK) {
                if (why)
                    *why =
                        "schema step " + std::to_string(step.version) + " failed: " + error_text();
                roll_back();
                return false;
            }
        }
        // The version is set in the same transaction as the steps, so an interrupted migration
        // leaves neither behind.
        const std::string set_version =
            "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion);
        if (run_sql(db, set_version.c_str()) != SQLITE_OK || run_sql(db, "COMMIT") != SQLITE_OK) {
            if (why) *why = error_text();
            roll_back();
            return false;
        }
        return true;
    }

    bool prepare(std::string* why) {
        // Compiled once per connection; each assignment releases the statement it replaces.
        insert_fill = SqlStatement(db, "INSERT INTO fills(source, time) VALUES(?1, ?2)");
        find_title = SqlStatement(db, "SELECT id FROM titles WHERE text = ?1");
        insert_title = SqlStatement(db, "INSERT INTO titles(text) VALUES(?1)");
        insert_sighting = SqlStatement(db,
                                       "INSERT INTO sightings(fill, position, rank, title, badge) "
                                       "VALUES(?1, ?2, ?3, ?4, ?5)");
        if (insert_fill.valid() && find_title.valid() && insert_title.valid() &&
            insert_sighting.valid())
            return true;
        if (why) *why = error_text();
        return false;
    }

    // The title's id, added when new; 0 with `code` set on failure.
    std::int64_t title_id(const std::string& title, int& code) {
        // Reset first so the statement starts fresh, whatever state an earlier use left it in.
        find_title.reset();
        find_title.bind_blob(1, title);
        code = find_title.step();
        if (code == SQLITE_ROW) {
            const std::int64_t id = find_title.integer(0);
            find_title.reset();
            return id;
        }
        find_title.reset();
        // SQLITE_DONE with no row means the title is new.
        if (code != SQLITE_DONE) return 0;
        insert_title.reset();
        insert_title.bind_blob(1, title);
        code = insert_title.step();
        insert_title.reset();
        if (code != SQLITE_DONE) return 0;
        // Automatically assigned rowids start at 1, so 0 never clashes with a real id.
        return sqlite3_last_insert_rowid(db);
    }
};

HistoryDatabase::HistoryDatabase() : state_(std::make_unique<State>()) {}

HistoryDatabase::~HistoryDatabase() {
    close();
}

bool HistoryDatabase::open(const std::filesystem::path& file, HistoryOpen how, std::string* why) {
    // Any earlier connection is closed first, so one object holds at most one file.
    close();
    std::error_code error;
    if (how == HistoryOpen::existing && !std::filesystem::exists(file, error)) {
        if (why) *why = "no list history has been recorded yet";
        return false;
    }
    if (how == HistoryOpen::create && file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (how == HistoryOpen::create) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    // SQLite takes file names in UTF-8 everywhere.
    const std::u8string name = file.u8string();
    if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr) !=
        SQLITE_OK) {
        // A failed open can still return a handle that carries the message; it is closed either
        // way, and closing null does nothing.
        if (why) *why = db ? sqlite3_errmsg(db) : "cannot open the file";
        sqlite3_close(db);
        return false;
    }
    state_->db = db;
    sqlite3_extended_result_codes(db, 1);
    // Installed before the first read, so that a file locked by another process is waited for.
    sqlite3_busy_handler(db, &State::wait_for_lock, state_.get());
    // Checked before the WAL switch, which writes to the file.
    if (state_->usable_version(why) < 0) {
        close();
        return false;
    }
    // WAL: readers never wait for the writer, and a killed writer leaves a
    // log that the next opening rolls back or forward as a whole.
    SqlStatement journal(db, "PRAGMA journal_mode = WAL");
    const int code = journal.valid() ? journal.step() : sqlite3_errcode(db);
    if (code != SQLITE_ROW) {
        if (why) *why = state_->error_text();
        close();
        return false;
    }
    journal = SqlStatement();
    // Safe against a killed process; only a power cut may lose the last fills.
    run_sql(db, "PRAGMA synchronous = NORMAL");
    if (!state_->migrate(why) || !state_->prepare(why)) {
        close();
        return false;
    }
    return true;
}

void HistoryDatabase::close() {
    if (!state_->db) return;
    // Finalising the statements first lets sqlite3_close_v2 release the connection at once instead
    // of deferring it.
    state_->insert_fill = SqlStatement();
    state_->find_title = SqlStatement();
    state_->insert_title = SqlStatement();
    state_->insert_sighting = SqlStatement();
    state_->roll_back();
    sqlite3_close_v2(state_->db);
    state_->db = nullptr;
}

bool HistoryDatabase::is_open() const {
    return state_->db != nullptr;
}

void HistoryDatabase::set_lock_wait(std::chrono::milliseconds wait, const std::atomic<bool>* stop) {
    // A negative wait becomes 0, and then wait_for_lock refuses on its first call.
    state_->lock_wait_ms = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    state_->stop = stop;
}

HistoryWrite HistoryDatabase::record_fill(const FillRecord& fill, std::string* why) {
    State& s = *state_;
    if (!s.db) {
        if (why) *why = "the list history is closed";
        return HistoryWrite::broken;
    }
    if (fill.source == HotSource::none) {
        if (why) *why = "a fill without a source";
        return HistoryWrite::skipped;
    }
    // The write lock is taken up front, so any waiting for another writer happens here rather than
    // partway through the inserts.
    if (int code = run_sql(s.db, "BEGIN IMMEDIATE"); code != SQLITE_OK) return s.failure(code, why);
    s.insert_fill.reset();
    s.insert_fill.bind(1, source_number(fill.source)).bind(2, fill.time);
    int code = s.insert_fill.step();
    s.insert_fill.reset();
    if (code != SQLITE_DONE) return s.failure(code, why);
    const std::int64_t fill_id = sqlite3_last_insert_rowid(s.db);
    // Rows are numbered from 0 in fill order; with the fill id, this number forms the sighting's
    // key.
    std::int64_t position = 0;
    for (const HistoryRow& row : fill.rows) {
        // A title added here belongs to the same transaction, so it is undone with the fill on
        // failure.
        const std::int64_t title = s.title_id(history_title(row.title), code);
        if (title == 0) return s.failure(code, why);
        s.insert_sighting.reset();
        s.insert_sighting.bind(1, fill_id).bind(2, position++).bind(3, row.rank).bind(4, title);
        if (row.badge)
            s.insert_sighting.bind(5, *row.badge);
        else
            s.insert_sighting.bind_null(5);
        code = s.insert_sighting.step();
        s.insert_sighting.reset();
        if (code != SQLITE_DONE) return s.failure(code, why);
    }
    // A fill with no rows still commits as a fill row of its own.
    if (code = run_sql(s.db, "COMMIT"); code != SQLITE_OK) return s.failure(code, why);
    return HistoryWrite::written;
}

HistoryWrite HistoryDatabase::prune_before(HistoryTime cutoff, std::string* why) {
    State& s = *state_;
    if (!s.db) {
        if (why) *why = "the list history is closed";
        return HistoryWrite::broken;
    }
    if (int code = run_sql(s.db, "BEGIN IMMEDIATE"); code != SQLITE_OK) return s.failure(code, why);
    // Sightings go before their fills, and titles last, once no sighting uses them.
    const char* steps[] = {
        "DELETE FROM sightings WHERE fill IN (SELECT id FROM fills WHERE time < ?1)",
        "DELETE FROM fills WHERE time < ?1",
        "DELETE FROM titles WHERE NOT EXISTS "
        "(SELECT 1 FROM sightings WHERE sightings.title = titles.id)",
    };
    for (const char* sql : steps) {
        SqlStatement step(s.db, sql);
        if (!step.valid()) return s.failure(sqlite3_errcode(s.db), why);
        // Only the two steps that mention ?1 take the cutoff.
        if (std::string_view(sql).find("?1") != std::string_view::npos) step.bind(1, cutoff);
        if (int code = step.step(); code != SQLITE_DONE) return s.failure(code, why);
    }
    if (int code = run_sql(s.db, "COMMIT"); code != SQLITE_OK) return s.failure(code, why);
    return HistoryWrite::written;
}

sqlite3* HistoryDatabase::handle() const {
    // Null while closed.
    return state_->db;
}

}  // namespace velmora
