/*
 * Keeps the session token in process memory only, so it is gone when the store is destroyed. Each
 * operation takes the same mutex, so tasks can share one store, and read returns a copy made under
 * that lock.
 */
#include <mutex>

#include "account/token_store.h"

namespace qv::account {
namespace {

class MemoryTokenStore final : public TokenStore {
public:
    Result<std::optional<std::string>> read() override {
        std::lock_guard lock(mutex_);
        return token_;
    }
    Status write(const std::string& token) override {
        std::lock_guard lock(mutex_);
        token_ = token;
        return ok_status();
    }
    Status remove() override {
        std::lock_guard lock(mutex_);
        // Clearing an empty store succeeds too, like deleting a missing keyring entry.
        token_.reset();
        return ok_status();
    }

private:
    std::mutex mutex_;
    std::optional<std::string> token_;
};

}  // namespace

std::unique_ptr<TokenStore> make_memory_token_store() { return std::make_unique<MemoryTokenStore>(); }

}  // namespace qv::account
