// Test support: an in-memory token store whose operations can be made to
// fail with the credential store's texts, and that counts its calls.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "account/auth_error.h"
#include "account/token_store.h"

namespace qv::account::testing {

class ScriptedTokenStore final : public TokenStore {
public:
    std::optional<std::string> token;
    bool fail_read = false, fail_write = false, fail_remove = false;
    std::atomic<int> calls{0};

    Result<std::optional<std::string>> read() override {
        ++calls;
        if (fail_read) return keychain_error("JWT 読込失敗: the keyring is locked");
        return token;
    }
    Status write(const std::string& value) override {
        ++calls;
        if (fail_write) return keychain_error("JWT 保存失敗: the keyring is locked");
        token = value;
        return ok_status();
    }
    Status remove() override {
        ++calls;
        if (fail_remove) return keychain_error("JWT 削除失敗: the keyring is locked");
        token.reset();
        return ok_status();
    }
};

}  // namespace qv::account::testing
