// The Secret Service store when no Secret Service can be reached. Each test
// runs in its own process under ctest, so pointing the session bus at
// nothing here reaches no other test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "account/token_store.h"

namespace qv::account {
namespace {

TEST(SecretServiceTokenStore, WithoutASessionBusEveryOperationFailsAsAKeychainError) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvalent-test-bus", 1);
    unsetenv("DISPLAY");
    auto store = make_secret_service_token_store("quorvalent-test");
    struct Case {
        std::string prefix;
        std::function<std::string()> run;
    };
    const Case cases[] = {
        {"Keychain エラー: JWT 読込失敗: ", [&] { return store->read().message(); }},
        {"Keychain エラー: JWT 保存失敗: ", [&] { return store->write("secret-token").message(); }},
        {"Keychain エラー: JWT 削除失敗: ", [&] { return store->remove().message(); }},
    };
    for (const auto& c : cases) {
        const std::string message = c.run();
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), c.prefix.size()) << "the store's own text follows";
        EXPECT_EQ(message.find("secret-token"), std::string::npos);
    }
}

}  // namespace
}  // namespace qv::account
