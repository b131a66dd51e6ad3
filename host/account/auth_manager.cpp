/*
 * Builds the account state and hands out access to it under one mutex, either as copies or as a
 * guard that keeps the lock. Both ways look at the poisoned flag only after locking and return an
 * error value once it is set. A guard sets the flag when an exception unwinds through it, and
 * nothing here clears it again.
 */
#include "account/auth_manager.h"

#include <exception>

#include "account/auth_error.h"

namespace qv::account {

AuthManager::ConnectionGuard::ConnectionGuard(AuthManager& manager, std::unique_lock<std::mutex> lock)
    : manager_(&manager), lock_(std::move(lock)), exceptions_on_entry_(std::uncaught_exceptions()) {}

AuthManager::ConnectionGuard::ConnectionGuard(ConnectionGuard&& other) noexcept
    : manager_(other.manager_), lock_(std::move(other.lock_)), exceptions_on_entry_(other.exceptions_on_entry_) {}

AuthManager::ConnectionGuard::~ConnectionGuard() {
    // A higher count than at construction means this scope is being unwound; a plain test for any
    // exception would also poison a guard that ends normally inside a destructor run by an unwind.
    // The flag is written under the lock, since lock_ is released only after this body. A
    // moved-from guard owns no lock and leaves the flag alone.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) manager_->poisoned_ = true;
}

AuthManager::AuthManager(SessionDb connection, AuthClient client, std::string app_id,
                         std::unique_ptr<TokenStore> tokens)
    : connection_(std::move(connection)),
      client_(std::move(client)),
      app_id_(std::move(app_id)),
      tokens_(std::move(tokens)) {}

Result<AuthManager::Snapshot> AuthManager::snapshot() {
    std::lock_guard lock(mutex_);
    if (poisoned_) return auth_error(kPoisonedLockText);
    return Snapshot{client_, app_id_};
}

Result<AuthManager::ConnectionGuard> AuthManager::lock_connection() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return auth_error(kPoisonedLockText);
    return ConnectionGuard(*this, std::move(lock));
}

Result<std::unique_ptr<AuthManager>> create_auth_manager(const std::filesystem::path& db_path,
                                                         const std::string& base_url, const std::string& app_id,
                                                         std::unique_ptr<TokenStore> tokens, RequestLimits limits) {
    auto connection = open_session_db(db_path);
    if (!connection) return connection.error();
    return std::make_unique<AuthManager>(std::move(connection).value(), make_auth_client(base_url, limits), app_id,
                                         std::move(tokens));
}

}  // namespace qv::account
