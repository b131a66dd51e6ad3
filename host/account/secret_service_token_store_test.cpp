// Runs under run_in_keyring.sh: a private session bus with an unlocked
// gnome-keyring, so the user's own keyring is never touched.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "account/auth_commands.h"
#include "account/session_commands.h"
#include "account/standin_process.h"
#include "account/temp_folder.h"
#include "account/token_store.h"

namespace qv::account {
namespace {

using testing::Standin;
using testing::TempFolder;

// What any other Secret Service client finds under the service and user.
std::optional<std::string> lookup_by_attributes(const std::string& service) {
    // A schema of a different name, so a hit shows that the entry is found by its attributes alone
    // and does not depend on the store's own schema name.
    static const SecretSchema any = {"org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
                                     {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&any, nullptr, &error, "service", service.c_str(), "username",
                                                kTokenUser, nullptr);
    // A lookup error is recorded as a test failure, while a missing entry just gives nullopt,
    // which the round-trip test expects after removal.
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (!secret) return std::nullopt;
    std::string text(secret);
    secret_password_free(secret);
    return text;
}

TEST(SecretServiceTokenStore, TheTokenRoundTripsUnderTheServiceAndUserNames) {
    auto store = make_secret_service_token_store("quorvalent-roundtrip");
    // Also clears what an earlier run may have left, so the read below really starts from a
    // missing entry.
    ASSERT_TRUE(store->remove()) << "deleting a missing entry is no error";
    auto missing = store->read();
    ASSERT_TRUE(missing) << missing.message();
    EXPECT_FALSE(missing->has_value());

    // The three escaped bytes are one non-ASCII character in UTF-8, so the comparison shows that
    // such text comes back byte for byte.
    const std::string token = "eyJhbGciOi.J9-payload_\xE8\xAA\x8D.sig";
    // Writing twice shows that the second token replaces the first instead of adding a second
    // entry under the same attributes.
    ASSERT_TRUE(store->write("an earlier token"));
    auto written = store->write(token);
    ASSERT_TRUE(written) << written.message();
    auto read = store->read();
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(*read, token);
    // The service name is written out in full, which pins the result of token_service_name as
    // other programs would see it.
    EXPECT_EQ(lookup_by_attributes("velmaren-suite-quorvalent-roundtrip"), token);

    ASSERT_TRUE(store->remove());
    EXPECT_FALSE(store->read()->has_value());
    EXPECT_FALSE(lookup_by_attributes("velmaren-suite-quorvalent-roundtrip").has_value());
}

// Follows one sign-in from the code to the sign-out, with the manager and the session commands
// using separate store objects. What they share is the keyring entry.
TEST(SecretServiceTokenStore, SignInSessionAndSignOutThroughTheKeyring) {
    Standin standin;
    TempFolder folder;
    auto created = create_auth_manager(folder.path() / "auth.db", standin.base_url(), "quorvalent",
                                       make_secret_service_token_store("quorvalent"));
    ASSERT_TRUE(created) << created.message();
    AuthManager& manager = **created;

    ASSERT_TRUE(auth_send_code(manager, "user@example.com"));
    auto verified = auth_verify_code(manager, "user@example.com", standin.last_code("user@example.com"));
    ASSERT_TRUE(verified) << verified.message();
    // The command hands back an empty token; the signed-in state is checked through the status
    // call, and the session start below gets the token from the keyring.
    EXPECT_EQ(verified->token, "");
    auto status = auth_get_status(manager);
    ASSERT_TRUE(status) << status.message();
    EXPECT_TRUE(status->authenticated);
    EXPECT_EQ(status->email, "user@example.com");

    // The session commands read the same entry on their own.
    auto session_tokens = make_secret_service_token_store("quorvalent");
    // The environment refers to the store without owning it, so session_tokens must outlive env.
    // The base URL is a callback, asked for anew by each command.
    SessionEnvironment env{*session_tokens, [&] { return standin.base_url(); }};
    auto started = start_analysis_session(env, 4);
    ASSERT_TRUE(started) << started.message();
    ASSERT_TRUE(finish_analysis_session(env, started->session_id));

    ASSERT_TRUE(auth_logout(manager));
    status = auth_get_status(manager);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->authenticated);
    // Sign-out removed the entry through the manager's store, and the other store sees that at
    // once: its read finds nothing, so the start fails before any request is sent.
    EXPECT_EQ(start_analysis_session(env, 4).message(), kNotSignedInText);
}

}  // namespace
}  // namespace qv::account
