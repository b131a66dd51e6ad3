/*
 * Keeps the sign-in row and the unsent cancels in one SQLite file, reached through a movable
 * connection object that owns its prepared statements. Opening sets the lock wait, the journal
 * mode, the tables and then the account column, in that order, so the later functions can rely on
 * the schema. Reads and writes fetch a cached statement, bind and step it, and reset it before
 * returning, because the same statement object is handed out next time.
 */
#include "account/session_db.h"

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "account/auth_error.h"

namespace qv::account {

namespace {

Error sqlite_error(sqlite3* db) { return database_error(sqlite3_errmsg(db)); }

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS auth_session ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " email TEXT NOT NULL,"
    " updated_at TEXT NOT NULL)";

constexpr const char* kCreatePendingRefunds =
    "CREATE TABLE IF NOT EXISTS pending_refund ("
    " session_id TEXT PRIMARY KEY,"
    " kept_at TEXT NOT NULL,"
    " account TEXT)";

// Earlier versions kept no account; their rows stay, with none. Their
// programs still read and write the table with the column added.
Status add_refund_accounts(sqlite3* db) {
    sqlite3_stmt* columns = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('pending_refund') WHERE name = 'account'", -1,
                           &columns, nullptr) != SQLITE_OK) {
        return sqlite_error(db);
    }
    const int rc = sqlite3_step(columns);
    sqlite3_finalize(columns);
    if (rc == SQLITE_ROW) return ok_status();
    if (rc != SQLITE_DONE) return sqlite_error(db);
    if (sqlite3_exec(db, "ALTER TABLE pending_refund ADD COLUMN account TEXT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return sqlite_error(db);
    }
    return ok_status();
}


// Runs a prepared statement to its end; the statement is reset either way
// so its cached form can run again.
Status run_to_end(sqlite3* db, sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        Error error = sqlite_error(db);
        sqlite3_reset(statement);
        return error;
    }
    sqlite3_reset(statement);
    return ok_status();
}

Status bind_text(sqlite3* db, sqlite3_stmt* statement, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string need not outlive the
    // call. An empty string binds as empty text, not as NULL.
    if (sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        return sqlite_error(db);
    }
    return ok_status();
}

std::string column_text(sqlite3_stmt* statement, int column) {
    // The text is fetched before the byte count, so that the count is that of the UTF-8 form. SQL
    // NULL becomes "", so a caller that must tell the two apart checks the column type first.
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column)) : "";
}

}  // namespace

// The source is left with a null handle and no statements, so its destructor has nothing to close.
SessionDb::SessionDb(SessionDb&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::exchange(other.statements_, {})) {}

SessionDb& SessionDb::operator=(SessionDb&& other) noexcept {
    // Without this test a self-move would close the connection it is meant to keep.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        statements_ = std::exchange(other.statements_, {});
    }
    return *this;
}

SessionDb::~SessionDb() { close(); }

void SessionDb::close() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is unfinalized, and
    // the connection would stay open.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// Looks up by the SQL text, not the pointer, so equal texts share one statement and its bindings.
// The map keeps ownership: callers reset the statement but must not finalize it.
Result<sqlite3_stmt*> SessionDb::statement(const char* sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return sqlite_error(db_);
    statements_.emplace(sql, statement);
    return statement;
}

Result<SessionDb> open_session_db(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.string().c_str(), &raw, flags, nullptr);
    SessionDb db(raw);  // closes the connection on every failure below
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle that holds the message; without one, only the
        // result code can be turned into text.
        return raw ? sqlite_error(raw) : database_error(sqlite3_errstr(rc));
    }
    // Set before the first SQL, so that the schema statements below can already wait up to 5000 ms
    // for another connection's lock.
    sqlite3_busy_timeout(raw, 5000);
    for (const char* sql : {"PRAGMA journal_mode=WAL;", kCreateTable, kCreatePendingRefunds}) {
        if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(raw);
    }
    // Runs after the tables exist: for a missing table the column check finds no rows and the
    // ALTER would fail.
    if (Status added = add_refund_accounts(raw); !added) return added.error();
    return db;
}

// Runs a statement that writes, with its parameters bound in order.
// A null text binds SQL NULL.
Status write_with(SessionDb& db, const char* sql, std::initializer_list<const std::string*> texts) {
    auto statement = db.statement(sql);
    if (!statement) return statement.error();
    int index = 1;
    for (const std::string* text : texts) {
        // Parameters count from 1, and the index advances for a null text too: {&id, &time,
        // nullptr} fills ?1 and ?2 and puts NULL in ?3.
        const int at = index++;
        if (!text) {
            if (sqlite3_bind_null(*statement, at) == SQLITE_OK) continue;
            sqlite3_clear_bindings(*statement);
            return sqlite_error(db.handle());
        }
        if (auto bound = bind_text(db.handle(), *statement, at, *text); !bound) {
            sqlite3_clear_bindings(*statement);
            return bound.error();
        }
    }
    Status done = run_to_end(db.handle(), *statement);
    // A reset keeps the bindings, so they are cleared here to release the copied texts before the
    // statement goes back to the cache.
    sqlite3_clear_bindings(*statement);
    return done;
}

Status save_session_row(SessionDb& db, const SessionRow& row) {
    return write_with(db, "INSERT OR REPLACE INTO auth_session (id, email, updated_at) VALUES (1, ?1, ?2)",
                      {&row.email, &row.updated_at});
}

Status clear_session_row(SessionDb& db) {
    auto statement = db.statement("DELETE FROM auth_session WHERE id = 1");
    if (!statement) return statement.error();
    return run_to_end(db.handle(), *statement);
}

Result<std::optional<SessionRow>> load_session_row(SessionDb& db) {
    auto statement = db.statement("SELECT email, updated_at FROM auth_session WHERE id = 1");
    if (!statement) return statement.error();
    sqlite3_stmt* s = *statement;
    const int rc = sqlite3_step(s);
    std::optional<SessionRow> row;
    if (rc == SQLITE_ROW) {
        row = SessionRow{column_text(s, 0), column_text(s, 1)};
    } else if (rc != SQLITE_DONE) {
        Error error = sqlite_error(db.handle());
        sqlite3_reset(s);
        return error;
    }
    // The statement may still stand on its row; the reset ends that read. The columns had to be
    // copied before it, since it invalidates their pointers.
    sqlite3_reset(s);
    return row;
}

Status keep_pending_refund(SessionDb& db, const PendingRefund& refund, const std::string& kept_at) {
    // OR IGNORE leaves the row of a known session_id untouched, time and account included: one
    // kept without an account stays so when kept again with one.
    return write_with(db, "INSERT OR IGNORE INTO pending_refund (session_id, kept_at, account) VALUES (?1, ?2, ?3)",
                      {&refund.session_id, &kept_at, refund.account ? &*refund.account : nullptr});
}

Result<std::vector<PendingRefund>> load_pending_refunds(SessionDb& db) {
    // kept_at sorts as text, which follows time as long as the stamps share one format and offset;
    // rowid settles equal stamps.
    auto statement = db.statement("SELECT session_id, account FROM pending_refund ORDER BY kept_at, rowid");
    if (!statement) return statement.error();
    sqlite3_stmt* s = *statement;
    std::vector<PendingRefund> ids;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        PendingRefund refund{column_text(s, 0), std::nullopt};
        if (sqlite3_column_type(s, 1) != SQLITE_NULL) refund.account = column_text(s, 1);
        ids.push_back(std::move(refund));
    }
    if (rc != SQLITE_DONE) {
        Error error = sqlite_error(db.handle());
        sqlite3_reset(s);
        return error;
    }
    sqlite3_reset(s);
    return ids;
}

Status drop_pending_refund(SessionDb& db, const std::string& session_id) {
    return write_with(db, "DELETE FROM pending_refund WHERE session_id = ?1", {&session_id});
}

}  // namespace qv::account
