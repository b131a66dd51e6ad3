/*
 * Checks how the manager is created, how poisoning spreads and how briefly the lock is held, using
 * a temporary database and an in-memory token store. Some tests go through the sign-in commands,
 * so they also show that those pass the manager's errors on unchanged.
 */
#include "account/auth_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "account/auth_commands.h"
#include "account/standin_process.h"
#include "account/temp_folder.h"

namespace qv::account {
namespace {

using testing::Standin;
using testing::TempFolder;

// The prefix of auth_error followed by kPoisonedLockText, spelled out so that a change to either
// one shows up here.
const std::string kPoisoned = "認証エラー: poisoned lock: another task failed inside";

std::unique_ptr<AuthManager> open_manager(const TempFolder& folder, const std::string& base_url) {
    auto created = create_auth_manager(folder.path() / "auth.db", base_url, "quorvalent", make_memory_token_store());
    EXPECT_TRUE(created) << created.message();
    return created ? std::move(created).value() : nullptr;
}

TEST(AuthManager, KeepsTheAppIdAndTheTrimmedBaseUrl) {
    TempFolder folder;
    auto manager = open_manager(folder, " http://127.0.0.1:1/ ");
    auto snapshot = manager->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->client.base_url, "http://127.0.0.1:1");
    EXPECT_EQ(snapshot->app_id, "quorvalent");
}

TEST(AuthManager, ADatabaseThatCannotBeOpenedFailsCreation) {
    TempFolder folder;
    // A directory where the database file should be makes the open fail.
    std::filesystem::create_directory(folder.path() / "auth.db");
    auto created = create_auth_manager(folder.path() / "auth.db", "", "quorvalent", make_memory_token_store());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.message().rfind("データベースエラー: ", 0), 0u) << created.message();
}

TEST(AuthManager, AFailureWhileHoldingTheLockPoisonsEveryLaterCommand) {
    TempFolder folder;
    auto manager = open_manager(folder, "http://127.0.0.1:9");
    // Status works before the throw, so the failures below come from the poisoning and not from
    // the setup.
    ASSERT_TRUE(auth_get_status(*manager));
    try {
        // The guard is destroyed by the unwind, before the handler runs, so the flag is already
        // set when the checks begin.
        auto guard = manager->lock_connection();
        throw std::runtime_error("a task fails mid-statement");
    } catch (const std::runtime_error&) {
    }

    EXPECT_EQ(manager->snapshot().message(), kPoisoned);
    EXPECT_EQ(manager->lock_connection().message(), kPoisoned);
    EXPECT_EQ(auth_send_code(*manager, "a@example.com").message(), kPoisoned);
    EXPECT_EQ(auth_verify_code(*manager, "a@example.com", "123456").message(), kPoisoned);
    EXPECT_EQ(auth_logout(*manager).message(), kPoisoned);
    EXPECT_EQ(auth_get_status(*manager).message(), kPoisoned);
}

TEST(AuthManager, AnOrdinaryErrorDoesNotPoison) {
    TempFolder folder;
    auto manager = open_manager(folder, "http://127.0.0.1:9");
    // The refused connection comes back as an error value. No exception passes through a guard, so
    // the flag stays clear and the status call still works.
    EXPECT_FALSE(auth_send_code(*manager, "a@example.com"));  // nothing listens
    EXPECT_TRUE(auth_get_status(*manager));
}

TEST(AuthManager, TheLockIsFreeWhileARequestIsOnTheNetwork) {
    Standin standin;
    TempFolder folder;
    auto manager = open_manager(folder, standin.base_url());
    standin.script({{"path", "/api/auth/send-code"}, {"delay_ms", 2000}});
    std::atomic<bool> sent{false};
    std::thread slow([&] {
        (void)auth_send_code(*manager, "a@example.com");
        sent = true;
    });
    while (standin.count("/api/auth/send-code") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(auth_get_status(*manager));
    // Still false only if the status call returned before the delayed reply; a lock held across
    // the request would have made it wait.
    EXPECT_FALSE(sent) << "the status came back only after the slow request";
    // The thread uses locals by reference, so it has to end before they go out of scope.
    slow.join();
}

}  // namespace
}  // namespace qv::account
