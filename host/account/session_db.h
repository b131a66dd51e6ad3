// The session database auth.db: one table auth_session holding at most one
// row, the signed-in e-mail address and the time of the sign-in, and one
// table pending_refund of the AI service sessions whose cancel could not be
// sent, so they are not paid for, each with the e-mail address of the
// account signed in when it was kept (none in rows of earlier versions).
// The session token is never stored here.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::account {

struct SessionRow {
    std::string email;
    std::string updated_at;  // RFC 3339, UTC
};

// One open connection with its prepared statements. Opened without
// SQLite's own mutex: the account lock serialises every use.
class SessionDb {
public:
    SessionDb(SessionDb&&) noexcept;
    SessionDb& operator=(SessionDb&&) noexcept;
    ~SessionDb();

    // The statement for this SQL, prepared on first use and kept.
    Result<sqlite3_stmt*> statement(const char* sql);
    sqlite3* handle() const { return db_; }

private:
    friend Result<SessionDb> open_session_db(const std::filesystem::path& path);
    explicit SessionDb(sqlite3* db) : db_(db) {}
    void close();

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// Opens or creates the file, switches it to the WAL journal and creates the
// tables that are missing; existing tables and their rows stay as they are.
Result<SessionDb> open_session_db(const std::filesystem::path& path);

// Writes row 1, replacing an existing one.
Status save_session_row(SessionDb& db, const SessionRow& row);
// Deletes row 1; no row is no error.
Status clear_session_row(SessionDb& db);
// Row 1, or none.
Result<std::optional<SessionRow>> load_session_row(SessionDb& db);

struct PendingRefund {
    std::string session_id;
    std::optional<std::string> account;  // the e-mail address; none: not known
    bool operator==(const PendingRefund&) const = default;
};

// Keeps a session whose cancel is still to be sent; one already kept stays
// as it was.
Status keep_pending_refund(SessionDb& db, const PendingRefund& refund, const std::string& kept_at);
// The cancels kept, oldest first.
Result<std::vector<PendingRefund>> load_pending_refunds(SessionDb& db);
// Forgets a kept session; one not kept is no error.
Status drop_pending_refund(SessionDb& db, const std::string& session_id);

}  // namespace qv::account
