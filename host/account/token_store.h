// The session token's home: the OS credential store, under the service
// "velmaren-suite-<app id>" and the user "jwt-token". The token is never
// written anywhere else, and there is no plain-text fallback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace qv::account {

inline constexpr const char* kTokenUser = "jwt-token";
std::string token_service_name(const std::string& app_id);

// Errors are the full account-error texts ("Keychain エラー: JWT 読込失敗: ...").
// Implementations take no lock of the account state; calls may overlap.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The stored token, or none when there is no entry.
    virtual Result<std::optional<std::string>> read() = 0;
    // Stores the token, replacing an earlier one.
    virtual Status write(const std::string& token) = 0;
    // Deletes the entry; a missing entry is no error.
    virtual Status remove() = 0;
};

// The Secret Service (GNOME Keyring, KWallet) over D-Bus, via libsecret.
std::unique_ptr<TokenStore> make_secret_service_token_store(const std::string& app_id);

// Kept in memory for the life of the object; for tests.
std::unique_ptr<TokenStore> make_memory_token_store();

}  // namespace qv::account
