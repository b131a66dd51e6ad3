/*
 * Keeps the session token in the desktop's Secret Service through libsecret's blocking calls.
 * Read, write and remove name the entry by the same two attributes, a service name derived from
 * the application id and a fixed user name, so separate store objects for one id share one entry.
 * Failures are told by the GError and come back as keychain errors.
 */
#include <libsecret/secret.h>

#include "account/auth_error.h"
#include "account/token_store.h"

namespace qv::account {
namespace {

// Matched by its attributes only, so any Secret Service client can find
// the entry by service and user name.
const SecretSchema* token_schema() {
    // Static because callers get a pointer to it; the entry with the null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "com.quorvalent.app.SessionToken",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Takes over the error and frees it, clearing only its own copy of the pointer, so the caller must
// not touch the error afterwards. The text is copied out before the free.
std::string take_error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

class SecretServiceTokenStore final : public TokenStore {
public:
    explicit SecretServiceTokenStore(std::string service) : service_(std::move(service)) {}

    Result<std::optional<std::string>> read() override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "service", service_.c_str(),
                                                    "username", kTokenUser, nullptr);
        if (error) return keychain_error("JWT 読込失敗: " + take_error_text(error));
        // Null without an error means there is no entry: a successful read of nothing, which
        // callers treat as not signed in.
        if (!secret) return std::optional<std::string>();
        // Copied first, because the buffer belongs to libsecret and has to go back through its own
        // free function.
        std::string token(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(token));
    }

    Status write(const std::string& token) override {
        GError* error = nullptr;
        // The label is only what keyring tools display; lookups go by the attributes. Storing
        // again under the same attributes replaces the earlier token.
        const std::string label = service_ + " " + kTokenUser;
        secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr,
                                   &error, "service", service_.c_str(), "username", kTokenUser, nullptr);
        if (error) return keychain_error("JWT 保存失敗: " + take_error_text(error));
        return ok_status();
    }

    Status remove() override {
        GError* error = nullptr;
        // FALSE without an error means there was nothing to delete.
        secret_password_clear_sync(token_schema(), nullptr, &error, "service", service_.c_str(), "username",
                                   kTokenUser, nullptr);
        if (error) return keychain_error("JWT 削除失敗: " + take_error_text(error));
        return ok_status();
    }

private:
    std::string service_;
};

}  // namespace

// For the id "quorvalent" this gives "velmaren-suite-quorvalent". Tokens already stored are found
// by this exact name, so changing the prefix would leave them behind and sign users out.
std::string token_service_name(const std::string& app_id) { return "velmaren-suite-" + app_id; }

std::unique_ptr<TokenStore> make_secret_service_token_store(const std::string& app_id) {
    return std::make_unique<SecretServiceTokenStore>(token_service_name(app_id));
}

}  // namespace qv::account
