#include "account/auth_commands.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "account/scripted_token_store.h"
#include "account/standin_process.h"
#include "account/temp_folder.h"

namespace qv::account {
namespace {

using testing::ScriptedTokenStore;
using testing::Standin;
using testing::TempFolder;

class AuthCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { open_manager(standin.base_url()); }

    // Replaces the manager, and with it the token store. Ownership of the store passes to
    // create_auth_manager, so the raw pointer is taken before the move. A token or failure flag
    // set through tokens belongs to the current store and must be set again after a reopen.
    void open_manager(const std::string& base_url) {
        manager.reset();
        auto store = std::make_unique<ScriptedTokenStore>();
        auto* raw = store.get();
        auto created = create_auth_manager(db_path(), base_url, "quorvalent", std::move(store));
        ASSERT_TRUE(created) << created.message();
        manager = std::move(created).value();
        tokens = raw;
    }

    std::filesystem::path db_path() const { return folder.path() / "auth.db"; }

    // A failed load also comes back as no row, so the tests cannot tell the two apart through this
    // helper.
    std::optional<SessionRow> row() {
        auto guard = manager->lock_connection();
        auto loaded = load_session_row(guard->connection());
        return loaded ? *loaded : std::nullopt;
    }

    void put_row(const std::string& email) {
        auto guard = manager->lock_connection();
        ASSERT_TRUE(save_session_row(guard->connection(), {email, "2024-01-01T00:00:00+00:00"}));
    }

    // Signs in through the stand-in with the code it issued.
    Result<VerifyCodeResponse> sign_in(const std::string& email) {
        auto sent = auth_send_code(*manager, email);
        if (!sent) return sent.error();
        return auth_verify_code(*manager, email, standin.last_code(email));
    }

    // What another program would do to make the next row write fail.
    void refuse_row_writes() {
        // A second connection adds a trigger to the database file itself, so it also applies to
        // the manager's connection. RAISE(ABORT) undoes the insert and supplies "disk full" as the
        // error message. The auth_session table must exist by then, and rows a test needs must be
        // put in first.
        sqlite3* db = nullptr;
        sqlite3_open(db_path().string().c_str(), &db);
        sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON auth_session BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    Standin standin;
    // Members are destroyed in reverse order, so the manager goes before the folder that holds its
    // database.
    TempFolder folder;
    std::unique_ptr<AuthManager> manager;
    // Not owned: it points into the store handed to the manager and is valid while that manager
    // lives.
    ScriptedTokenStore* tokens = nullptr;
};

// The address is typed with a leading blank and capitals; what the reply, the row and the status
// show is the lower-case form the API sent back.
TEST_F(AuthCommandsTest, ASignInStoresTheTokenAndTheApiFormOfTheAddress) {
    auto verified = sign_in(" Someone@Example.COM");
    ASSERT_TRUE(verified) << verified.message();

    EXPECT_EQ(verified->token, "") << "the page gets no token";
    EXPECT_EQ(verified->user.email, "someone@example.com");
    ASSERT_TRUE(tokens->token.has_value());
    EXPECT_EQ(tokens->token->rfind("standin.", 0), 0u);

    auto stored = row();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email, "someone@example.com");
    EXPECT_TRUE(stored->updated_at.ends_with("+00:00")) << stored->updated_at;

    auto status = auth_get_status(*manager);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->authenticated);
    EXPECT_EQ(status->email, "someone@example.com");

    // The token lives only in the credential store: not in auth.db, nor in
    // its write-ahead log.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        // Files are compared as raw bytes while the manager is still open, so anything SQLite
        // keeps beside the database is searched as well.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes.find(*tokens->token), std::string::npos) << entry.path();
    }
}

TEST_F(AuthCommandsTest, StatusReportsTheTokenAndTheRowTogether) {
    struct Case {
        const char* name;
        bool token;
        bool row;
        bool authenticated;
        std::optional<std::string> email;
    };
    // The four combinations of token and row. The token alone decides authenticated, and the
    // address needs both.
    const Case cases[] = {
        {"signed out", false, false, false, std::nullopt},
        {"signed in", true, true, true, "a@example.com"},
        {"signed in without row", true, false, true, std::nullopt},
        {"signed out with row left", false, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tokens->token = c.token ? std::optional<std::string>("t") : std::nullopt;
        {
            // The inner scope releases the connection before put_row and auth_get_status ask for
            // it.
            auto guard = manager->lock_connection();
            ASSERT_TRUE(clear_session_row(guard->connection()));
        }
        if (c.row) put_row("a@example.com");
        auto status = auth_get_status(*manager);
        ASSERT_TRUE(status) << status.message();
        EXPECT_EQ(status->authenticated, c.authenticated);
        EXPECT_EQ(status->email, c.email);
    }
    // Goes through to_json: an absent address is written as null and is not left out.
    nlohmann::ordered_json j = AuthStatus{true, std::nullopt};
    EXPECT_EQ(j.dump(), R"({"authenticated":true,"email":null})");
}

// The token write comes first and is not undone when the row write fails, so the user is signed in
// while the row still names the former address.
TEST_F(AuthCommandsTest, AFailedRowWriteKeepsTheNewTokenAndTheFormerRow) {
    // Has to come before the trigger, which would refuse this insert too.
    put_row("former@example.com");
    refuse_row_writes();
    auto verified = sign_in("new@example.com");
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.message(), "データベースエラー: disk full");
    EXPECT_TRUE(tokens->token.has_value());
    EXPECT_EQ(row()->email, "former@example.com");
}

// The token write fails before the row is touched, so both stores keep what they held: token "old"
// and the former address.
TEST_F(AuthCommandsTest, ARefusedTokenWriteStoresNothing) {
    put_row("former@example.com");
    tokens->token = "old";
    tokens->fail_write = true;
    auto verified = sign_in("new@example.com");
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.message(), "Keychain エラー: JWT 保存失敗: the keyring is locked");
    EXPECT_EQ(tokens->token, "old");
    EXPECT_EQ(row()->email, "former@example.com");
}

TEST_F(AuthCommandsTest, RefusalsOfTheWebApiChangeNothingStored) {
    put_row("a@example.com");
    tokens->token = "kept";
    struct Case {
        const char* name;
        nlohmann::json script;
        std::string expected;
    };
    const Case cases[] = {
        {"send-code refused", {{"path", "/api/auth/send-code"}, {"status", 429}, {"body", {{"error", {{"code", "RATE_LIMITED"}, {"message", "しばらく待ってください"}}}}}}, "認証エラー: しばらく待ってください"},
        {"verify-code refused", {{"path", "/api/auth/verify-code"}, {"status", 400}, {"body", {{"error", {{"code", "INVALID_CODE"}, {"message", "コードが違います"}}}}}}, "認証エラー: コードが違います"},
        {"verify-code expired", {{"path", "/api/auth/verify-code"}, {"status", 401}, {"body", {{"error", {{"code", "TOKEN_EXPIRED"}, {"message", "x"}}}}}}, "認証期限切れ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.script(c.script);
        // Starts as success, so a command that wrongly succeeds is caught by ASSERT_FALSE below.
        // The error is copied here because the two commands return different Result types.
        Status result = ok_status();
        if (c.script["path"] == "/api/auth/send-code") {
            auto sent = auth_send_code(*manager, "b@example.com");
            if (!sent) result = sent.error();
        } else {
            // A code is issued normally first, and the right one is handed in, so the refusal can
            // come just from the script.
            ASSERT_TRUE(auth_send_code(*manager, "b@example.com"));
            auto verified = auth_verify_code(*manager, "b@example.com", standin.last_code("b@example.com"));
            if (!verified) result = verified.error();
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), c.expected);
        EXPECT_EQ(tokens->token, "kept");
        EXPECT_EQ(row()->email, "a@example.com");
    }
}

TEST_F(AuthCommandsTest, LogoutWorksOfflineAndForgetsTokenThenRow) {
    // Opening a new manager replaces the token store, so the token is set afterwards.
    open_manager("http://127.0.0.1:9");  // nothing listens there
    tokens->token = "t";
    put_row("a@example.com");
    ASSERT_TRUE(auth_logout(*manager));
    EXPECT_FALSE(tokens->token.has_value());
    EXPECT_FALSE(row().has_value());
    // Neither a missing token nor a missing row makes the second logout fail.
    EXPECT_TRUE(auth_logout(*manager)) << "signing out twice is no error";

    nlohmann::ordered_json status = *auth_get_status(*manager);
    EXPECT_EQ(status.dump(), R"({"authenticated":false,"email":null})");
}

// Logout removes the token first and stops at that failure, so the row is still there and matches
// the token that was kept.
TEST_F(AuthCommandsTest, ARefusedTokenDeletionKeepsTheRow) {
    tokens->token = "t";
    tokens->fail_remove = true;
    put_row("a@example.com");
    auto out = auth_logout(*manager);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.message(), "Keychain エラー: JWT 削除失敗: the keyring is locked");
    EXPECT_EQ(tokens->token, "t");
    EXPECT_TRUE(row().has_value());
}

// A store that cannot be read is reported as an error and not as signed out, which would be a
// wrong answer if a token is there.
TEST_F(AuthCommandsTest, AStatusReadFailureIsTheReply) {
    tokens->fail_read = true;
    auto status = auth_get_status(*manager);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.message(), "Keychain エラー: JWT 読込失敗: the keyring is locked");
}

TEST_F(AuthCommandsTest, SignInAndOutSendOnlyTheSignInRequests) {
    ASSERT_TRUE(sign_in("a@example.com"));
    ASSERT_TRUE(auth_get_status(*manager));
    ASSERT_TRUE(auth_logout(*manager));
    const auto requests = standin.requests();
    // Exactly two: reading the status and signing out add no request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], "/api/auth/send-code");
    EXPECT_EQ(requests[1]["path"], "/api/auth/verify-code");
}

TEST(AuthRecordsJson, KeysAreSnakeCaseInDeclaredOrder) {
    nlohmann::ordered_json sent = SendCodeResponse{"m", 600};
    nlohmann::ordered_json verified = VerifyCodeResponse{"", UserInfo{"u1", "a@example.com"}};
    EXPECT_EQ(sent.dump(), R"({"message":"m","expires_in":600})");
    // The emptied token is still written, as "", so the reply keeps its shape.
    EXPECT_EQ(verified.dump(), R"({"token":"","user":{"id":"u1","email":"a@example.com"}})");
}

}  // namespace
}  // namespace qv::account
