/*
 * Checks the session database through its public functions and, beside them, through separate
 * SQLite connections that read or change the same file. Each test works in its own temporary
 * folder, so no rows pass from one to another. Inner blocks close the first connection, so that
 * what is read afterwards must have come from the file.
 */
#include "account/session_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "account/temp_folder.h"

namespace qv::account {
namespace {

using testing::TempFolder;

// A second, independent connection, as another program would open the file.
std::string query_text(const std::filesystem::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    // A failed prepare or a missing row leaves the text empty, so a wrong query shows up as a
    // mismatch in the caller's comparison.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

// Runs one or more statements separated by semicolons. It returns void because ASSERT_EQ needs
// that; a failure there leaves only this helper, and the calling test goes on.
void execute(const std::filesystem::path& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(SessionDb, AFirstOpenCreatesAnEmptyTableInWalMode) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    auto db = open_session_db(path);
    ASSERT_TRUE(db) << db.message();
    // WAL mode is recorded in the file, so a connection that did not ask for it reports it too.
    EXPECT_EQ(query_text(path, "PRAGMA journal_mode"), "wal");
    auto row = load_session_row(*db);
    ASSERT_TRUE(row) << row.message();
    EXPECT_FALSE(row->has_value());
    EXPECT_TRUE(clear_session_row(*db)) << "clearing a missing row is no error";
}

TEST(SessionDb, TheRowSurvivesAReopenAndALaterWriteReplacesIt) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    {
        auto db = open_session_db(path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(save_session_row(*db, {"first@example.com", "2025-01-01T00:00:00+00:00"}));
        // Both writes go to id 1, so the reopened file must hold a single row, the later one.
        ASSERT_TRUE(save_session_row(*db, {"second@example.com", "2025-01-02T00:00:00+00:00"}));
    }
    auto db = open_session_db(path);
    ASSERT_TRUE(db);
    auto row = load_session_row(*db);
    ASSERT_TRUE(row && row->has_value());
    EXPECT_EQ((*row)->email, "second@example.com");
    EXPECT_EQ((*row)->updated_at, "2025-01-02T00:00:00+00:00");
    EXPECT_EQ(query_text(path, "SELECT count(*) FROM auth_session"), "1");

    ASSERT_TRUE(clear_session_row(*db));
    auto cleared = load_session_row(*db);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->has_value());
}

// SQLite cannot open a directory as a database, so the failure already arises in sqlite3_open_v2.
TEST(SessionDb, AFolderInPlaceOfTheFileFailsAsADatabaseError) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "auth.db");
    auto db = open_session_db(folder.path() / "auth.db");
    ASSERT_FALSE(db);
    // rfind with position 0 can match only at the beginning, so this checks the prefix and leaves
    // SQLite's own wording open.
    EXPECT_EQ(db.message().rfind("データベースエラー: ", 0), 0u) << db.message();
}

TEST(SessionDb, AFailedWriteLeavesTheFormerRow) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    auto db = open_session_db(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(save_session_row(*db, {"kept@example.com", "2025-01-01T00:00:00+00:00"}));
    // The trigger comes from another connection after the insert was prepared and cached; SQLite
    // prepares the statement again by itself once the schema has changed. ABORT undoes the whole
    // statement, so the former row must still be there.
    execute(path, "CREATE TRIGGER refuse BEFORE INSERT ON auth_session BEGIN SELECT RAISE(ABORT, 'disk says no'); END");

    auto saved = save_session_row(*db, {"new@example.com", "2025-02-01T00:00:00+00:00"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.message(), "データベースエラー: disk says no");
    auto row = load_session_row(*db);
    ASSERT_TRUE(row && row->has_value());
    EXPECT_EQ((*row)->email, "kept@example.com");
}

TEST(SessionDb, AnExistingTableAndItsRowAreKept) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    // The time 'then' is no timestamp: the column takes any text, and opening must leave the row
    // as it is.
    execute(path,
            "CREATE TABLE auth_session (id INTEGER PRIMARY KEY CHECK (id = 1), email TEXT NOT NULL,"
            " updated_at TEXT NOT NULL); INSERT INTO auth_session VALUES (1, 'old@example.com', 'then')");
    auto db = open_session_db(path);
    ASSERT_TRUE(db);
    auto row = load_session_row(*db);
    ASSERT_TRUE(row && row->has_value());
    EXPECT_EQ((*row)->email, "old@example.com");
}

TEST(SessionDb, KeptCancelsComeBackOldestFirstOnceEachUntilDropped) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    const PendingRefund first{"as_1", "a@example.com"}, second{"as_2", std::nullopt};
    {
        // A database of an earlier version, without the table of kept cancels.
        execute(path, "CREATE TABLE auth_session (id INTEGER PRIMARY KEY, email TEXT NOT NULL, updated_at TEXT NOT NULL)");
        auto db = open_session_db(path);
        ASSERT_TRUE(db) << db.message();
        // Kept out of time order, so the expected order shows sorting by kept_at and not by
        // insertion.
        ASSERT_TRUE(keep_pending_refund(*db, second, "2025-01-02T00:00:00+00:00"));
        ASSERT_TRUE(keep_pending_refund(*db, first, "2025-01-01T00:00:00+00:00"));
        // Differs from the row kept before in both account and time; the later checks for no
        // account and for 2 January show that neither was overwritten.
        ASSERT_TRUE(keep_pending_refund(*db, {"as_2", "b@example.com"}, "2025-01-03T00:00:00+00:00"))
            << "kept again: no error, no second row";
    }
    auto db = open_session_db(path);
    ASSERT_TRUE(db);
    auto kept = load_pending_refunds(*db);
    ASSERT_TRUE(kept) << kept.message();
    EXPECT_EQ(*kept, (std::vector<PendingRefund>{first, second}));
    ASSERT_TRUE(drop_pending_refund(*db, "as_1"));
    // A DELETE that matches no row still ends in SQLITE_DONE and so succeeds.
    ASSERT_TRUE(drop_pending_refund(*db, "as_unknown"));
    EXPECT_EQ(*load_pending_refunds(*db), std::vector<PendingRefund>{second});
    EXPECT_EQ(query_text(path, "SELECT kept_at FROM pending_refund"), "2025-01-02T00:00:00+00:00");
}

// Cancels an earlier version kept have no account; they come back with
// none, beside the ones kept since, and that version can still use the table.
TEST(SessionDb, CancelsKeptByAnEarlierVersionStayWithoutAnAccount) {
    TempFolder folder;
    const auto path = folder.path() / "auth.db";
    // Two columns only, so opening has to add the third; the row already there then has NULL as
    // its account.
    execute(path, "CREATE TABLE pending_refund (session_id TEXT PRIMARY KEY, kept_at TEXT NOT NULL);"
                  "INSERT INTO pending_refund VALUES ('as_old', '2025-01-01T00:00:00+00:00')");
    {
        auto db = open_session_db(path);
        ASSERT_TRUE(db) << db.message();
        ASSERT_TRUE(keep_pending_refund(*db, {"as_new", "a@example.com"}, "2025-01-02T00:00:00+00:00"));
    }
    // Names its columns as a program unaware of account would; the column left out becomes NULL.
    execute(path, "INSERT OR IGNORE INTO pending_refund (session_id, kept_at) VALUES ('as_older', '2024-12-31T00:00:00+00:00')");
    EXPECT_EQ(query_text(path, "SELECT group_concat(session_id) FROM (SELECT session_id FROM pending_refund ORDER BY kept_at, rowid)"),
              "as_older,as_old,as_new");
    // This open finds the column and skips the ALTER, which would fail on a duplicate name.
    auto db = open_session_db(path);
    ASSERT_TRUE(db) << "opened again once the column is there";
    EXPECT_EQ(*load_pending_refunds(*db), (std::vector<PendingRefund>{{"as_older", std::nullopt},
                                                                      {"as_old", std::nullopt},
                                                                      {"as_new", "a@example.com"}}));
}

}  // namespace
}  // namespace qv::account
