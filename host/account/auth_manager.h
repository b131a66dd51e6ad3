// The account state: the session database, the account API client and the
// application id behind one lock, plus the credential store of the token.
//
// The lock is held only to copy the client or for one statement on the
// database, never across a request or a credential-store call. A task that
// fails (throws) while holding it leaves the state poisoned: every later
// use fails with "poisoned lock: another task failed inside" until the
// process restarts, since the database may have been left half-used.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "account/auth_client.h"
#include "account/session_db.h"
#include "account/token_store.h"
#include "common/result.h"

namespace qv::account {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

class AuthManager {
public:
    struct Snapshot {
        AuthClient client;
        std::string app_id;
    };

    // Gives the connection for one statement and releases the lock when it
    // goes out of scope; going out of scope by an exception poisons it.
    class ConnectionGuard {
    public:
        ConnectionGuard(ConnectionGuard&& other) noexcept;
        ConnectionGuard& operator=(ConnectionGuard&&) = delete;
        ~ConnectionGuard();
        SessionDb& connection() { return manager_->connection_; }

    private:
        friend class AuthManager;
        ConnectionGuard(AuthManager& manager, std::unique_lock<std::mutex> lock);
        AuthManager* manager_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_on_entry_;
    };

    AuthManager(SessionDb connection, AuthClient client, std::string app_id, std::unique_ptr<TokenStore> tokens);
    AuthManager(const AuthManager&) = delete;
    AuthManager& operator=(const AuthManager&) = delete;

    // Copies of the client and the application id, taken under the lock.
    Result<Snapshot> snapshot();
    Result<ConnectionGuard> lock_connection();
    // Outside the lock: the store is safe to call from several tasks.
    TokenStore& tokens() { return *tokens_; }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    SessionDb connection_;
    AuthClient client_;
    std::string app_id_;
    std::unique_ptr<TokenStore> tokens_;
};

// Opens or creates the database at the path (WAL journal, the session
// table) and builds the client from the base URL; sends nothing. Fails with
// the "データベースエラー: " text.
Result<std::unique_ptr<AuthManager>> create_auth_manager(const std::filesystem::path& db_path,
                                                         const std::string& base_url, const std::string& app_id,
                                                         std::unique_ptr<TokenStore> tokens,
                                                         RequestLimits limits = {});

}  // namespace qv::account
