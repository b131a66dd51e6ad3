/*
 * Runs UpdaterFacility through its dispatch entry point against a local HTTPS server that serves a
 * feed and a package. The fixture lays down a program at 1.0.0 and a package for 1.0.1, and
 * publish signs the package and puts up the feed. Tests send commands with call, which waits for
 * the reply, and unpack it with result_of or error_of. Changes to settings_ come before the
 * facility is constructed from them, while publish may run again under a live facility.
 */
#include "shell/updater/updater_facility.h"

#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/updater/test_https_server.h"
#include "shell/updater/test_support.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::TestHttpsServer;

struct Answered {
    IpcReply reply;
    std::vector<nlohmann::json> events;
    std::vector<std::string> channel_keys;
};

// Turns the callback style of dispatch into a plain return value by blocking on a future, so a
// command that never replies hangs the test. The event list and its mutex are held by shared
// pointers, so an emitter kept beyond the reply still has somewhere to write.
Answered call(UpdaterFacility& facility, const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    auto answered = std::make_shared<Answered>();
    auto mutex = std::make_shared<std::mutex>();
    std::promise<IpcReply> promise;
    auto future = promise.get_future();
    IpcPayload payload;
    payload.args = std::move(args);
    facility.dispatch(
        command, std::move(payload),
        [&promise](IpcReply reply) { promise.set_value(std::move(reply)); },
        [answered, mutex](const std::string& key) -> EmitFn {
            // The key is the name of the argument that carries the channel, such as "onEvent", not
            // the channel's number.
            answered->channel_keys.push_back(key);
            return [answered, mutex](const nlohmann::json& event) {
                std::lock_guard lock(*mutex);
                answered->events.push_back(event);
            };
        });
    answered->reply = future.get();
    // Held while the return value is copied, since an emitter on another thread could still be
    // appending events.
    std::lock_guard lock(*mutex);
    return *answered;
}

// EXPECT_EQ does not stop the test, so an error reply is reported with its text and then parsed
// anyway. A reply of null parses to an empty json value, which the tests compare with
// nlohmann::json().
nlohmann::json result_of(const Answered& a) {
    EXPECT_EQ(a.reply.kind, IpcReply::Kind::json) << a.reply.json_text;
    return nlohmann::json::parse(a.reply.json_text);
}

// Errors travel as a JSON string, so parsing removes the quotes and escapes before the text is
// compared.
std::string error_of(const Answered& a) {
    EXPECT_EQ(a.reply.kind, IpcReply::Kind::error) << a.reply.json_text;
    return nlohmann::json::parse(a.reply.json_text).get<std::string>();
}

class Updater : public ::testing::Test {
protected:
    Updater() : server_(testing::test_certificates()) {
        program_ = folder_ / "app" / "quorvalent";
        fs::create_directories(program_.parent_path());
        testing::write_text(program_, testing::fake_program("1.0.0"));
        fs::permissions(program_, fs::perms(0755));
        package_ = testing::make_test_package(folder_.path(), "1.0.1", testing::fake_program("1.0.1"));
        server_.answer("/quorvalent_1.0.1_amd64.deb", {200, testing::read_text(package_)});

        settings_.endpoints = {server_.url("/latest.json")};
        settings_.pubkey = testing::trusted_key().pubkey_base64;
        settings_.current_version = "1.0.0";
        settings_.target = "linux-x86_64";
        settings_.install_target = program_;
        // The server presents a test certificate, so HTTPS requests to it depend on this authority
        // being set.
        settings_.ca_file = testing::test_certificates().ca_file;
        // A folder of its own lets the tests check that nothing is left behind after an install or
        // a refusal.
        settings_.download_dir = folder_ / "downloads";
        fs::create_directories(settings_.download_dir);
    }

    // The version changes only what the feed claims: the URL and signature always belong to the
    // 1.0.1 package. Publishing "1.0.0" therefore describes a release equal to the running one,
    // which yields no offer.
    void publish(const std::string& version, const testing::TestKeyPair& key) {
        nlohmann::ordered_json feed = {
            {"version", version},
            {"notes", "Faster exports"},
            {"pub_date", "2024-06-01T09:30:00+09:00"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", server_.url("/quorvalent_1.0.1_amd64.deb")}, {"signature", testing::sign_file(key, package_)}}}}}};
        server_.answer("/latest.json", {200, feed.dump()});
    }

    // Compares the file's whole content without running it. An untouched 1.0.0 program gives
    // "other", as would a half-written one.
    std::string program_version() const {
        return testing::read_text(program_) == testing::fake_program("1.0.1") ? "1.0.1" : "other";
    }

    // Declared first, so it exists before the members that use its paths and is destroyed after
    // them.
    ScratchFolder folder_;
    TestHttpsServer server_;
    UpdaterSettings settings_;
    fs::path program_;
    fs::path package_;
};

TEST_F(Updater, CheckAnswersTheOfferOrNull) {
    publish("1.0.1", testing::trusted_key());
    UpdaterFacility facility(settings_);
    Answered offered = call(facility, "check");
    ASSERT_EQ(offered.reply.kind, IpcReply::Kind::json) << offered.reply.json_text;
    // ordered_json keeps the keys as the reply wrote them; plain json would sort them, putting
    // "body" first, and the order could not be checked.
    auto metadata = nlohmann::ordered_json::parse(offered.reply.json_text);
    std::vector<std::string> keys;
    for (const auto& item : metadata.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ(metadata["rid"], 1);
    EXPECT_EQ(metadata["currentVersion"], "1.0.0");
    EXPECT_EQ(metadata["version"], "1.0.1");
    EXPECT_EQ(metadata["date"], "2024-06-01T09:30:00+09:00");
    EXPECT_EQ(metadata["body"], "Faster exports");
    EXPECT_EQ(metadata["rawJson"]["version"], "1.0.1");
    EXPECT_EQ(result_of(call(facility, "check"))["rid"], 2);  // every offer gets its own handle

    publish("1.0.0", testing::trusted_key());
    EXPECT_EQ(result_of(call(facility, "check")), nlohmann::json());
}

TEST_F(Updater, DownloadAndInstallReplacesTheProgram) {
    publish("1.0.1", testing::trusted_key());
    UpdaterFacility facility(settings_);
    const auto rid = result_of(call(facility, "check"))["rid"];
    // The doubled braces make {"$channel": 7} an object; a single pair would make the array
    // ["$channel", 7].
    Answered installed = call(facility, "download_and_install", {{"rid", rid}, {"onEvent", {{"$channel", 7}}}});
    EXPECT_EQ(result_of(installed), nlohmann::json());
    EXPECT_EQ(installed.channel_keys, std::vector<std::string>{"onEvent"});

    // The number of events between the first and last is not fixed, so only a minimum is required.
    // ASSERT stops here on a shorter list, before front and back are used.
    ASSERT_GE(installed.events.size(), 3u);
    EXPECT_EQ(installed.events.front()["event"], "Started");
    EXPECT_EQ(installed.events.front()["data"]["contentLength"], fs::file_size(package_));
    EXPECT_EQ(installed.events.back()["event"], "Finished");
    EXPECT_EQ(program_version(), "1.0.1");
    // Running the replaced file shows that it is still executable, which comparing its content
    // would not.
    EXPECT_EQ(testing::run_quietly({program_.string()}), 0);
    EXPECT_TRUE(fs::is_empty(settings_.download_dir));

    // The handle is spent once installed.
    EXPECT_EQ(error_of(call(facility, "install", {{"rid", rid}})),
              "the update " + rid.dump() + " is unknown; check for updates first");
}

TEST_F(Updater, DownloadThenInstallAsTwoSteps) {
    publish("1.0.1", testing::trusted_key());
    UpdaterFacility facility(settings_);
    const auto rid = result_of(call(facility, "check"))["rid"];
    // A known handle without a download gets a different error from an unknown one, and the
    // refusal leaves the handle usable for the steps below.
    EXPECT_EQ(error_of(call(facility, "install", {{"rid", rid}})), "the update has not been downloaded yet");
    EXPECT_EQ(result_of(call(facility, "download", {{"rid", rid}, {"onEvent", {{"$channel", 1}}}})), nlohmann::json());
    EXPECT_EQ(testing::read_text(program_), testing::fake_program("1.0.0"));  // downloading installs nothing
    EXPECT_EQ(result_of(call(facility, "install", {{"rid", rid}})), nlohmann::json());
    EXPECT_EQ(program_version(), "1.0.1");
}

TEST_F(Updater, AnInstallerSignedWithAnotherKeyNeverInstalls) {
    publish("1.0.1", testing::other_key());
    bool install_step_ran = false;
    // Stands in for the real install step to record whether it was reached. It captures a local by
    // reference, which works because the facility is declared later and so destroyed first.
    settings_.install = [&](const fs::path&, const fs::path&) {
        install_step_ran = true;
        return ok_status();
    };
    UpdaterFacility facility(settings_);
    // The check still makes an offer under the wrong key; the refusal comes only with the download
    // and install command.
    const auto rid = result_of(call(facility, "check"))["rid"];
    Answered refused = call(facility, "download_and_install", {{"rid", rid}, {"onEvent", {{"$channel", 2}}}});
    // rfind with position 0 matches only at the start, so the key details that follow are left
    // open.
    EXPECT_EQ(error_of(refused).rfind("Signature verification failed: the installer was signed with the key ", 0), 0u);
    EXPECT_FALSE(install_step_ran);
    EXPECT_EQ(testing::read_text(program_), testing::fake_program("1.0.0"));
    EXPECT_TRUE(fs::is_empty(settings_.download_dir));
}

TEST_F(Updater, RejectsMalformedCalls) {
    UpdaterFacility facility(settings_);
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* message;
    };
    // A missing rid, the string "1" and the fraction 1.5 all get the same message, as nothing is
    // converted. 99 is well formed but was never handed out.
    const Case cases[] = {
        {"uninstall", nlohmann::json::object(), "plugin:updater|uninstall is not supported by this program"},
        {"download", nlohmann::json::object(), "invalid args `rid` for command `download`: expected an unsigned integer"},
        {"install", {{"rid", "1"}}, "invalid args `rid` for command `install`: expected an unsigned integer"},
        {"download_and_install", {{"rid", 1.5}},
         "invalid args `rid` for command `download_and_install`: expected an unsigned integer"},
        {"download", {{"rid", 99}}, "the update 99 is unknown; check for updates first"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(call(facility, c.command, c.args)), c.message) << c.command;
}

TEST_F(Updater, CheckFailuresAnswerWithTheirText) {
    // The address is loopback, yet plain HTTP is refused because allow_loopback_http keeps its
    // default of false.
    settings_.endpoints = {"http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json"};
    UpdaterFacility insecure(settings_);
    EXPECT_EQ(error_of(call(insecure, "check")), "The configured updater endpoint must use a secure protocol like `https`.");
    settings_.endpoints = {};
    UpdaterFacility unset(settings_);
    EXPECT_EQ(error_of(call(unset, "check")), "Updater does not have any endpoints set.");
    // Both failures must come before any connection is made.
    EXPECT_EQ(server_.requests(), 0);
}

}  // namespace
}  // namespace qv::shell
