/*
 * Runs the check, download and installation steps against a loopback HTTPS server, with installers
 * signed at run time. The fixture gives each test its own server, settings and download folder, so
 * a test can change settings_ freely. Refusals are examined from two sides: the error text, and
 * what must not have happened, seen in the server's request count or in what remains in the
 * download folder. Installation goes through a callback in the settings, so no package is
 * installed.
 */
#include "shell/updater/update_flow.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/updater/test_https_server.h"
#include "shell/updater/test_support.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::ScratchFolder;
using testing::TestHttpsServer;

// The check tests never fetch the installer, so they can pass a made-up address and signature
// here; only the version and notes are compared.
std::string feed_for(const std::string& version, const std::string& url, const std::string& signature) {
    return nlohmann::json{{"version", version},
                          {"notes", "What changed"},
                          {"pub_date", "2024-05-01T12:00:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

class UpdateFlow : public ::testing::Test {
protected:
    UpdateFlow() : server_(testing::test_certificates()) {
        settings_.endpoints = {server_.url("/latest.json")};
        settings_.pubkey = testing::trusted_key().pubkey_base64;
        settings_.current_version = "1.0.0";
        settings_.target = "linux-x86_64";
        settings_.ca_file = testing::test_certificates().ca_file;
        settings_.download_dir = folder_ / "downloads";
        // The download step creates only its own folder inside this one, so the parent has to
        // exist beforehand.
        fs::create_directories(settings_.download_dir);
        installer_ = folder_ / "quorvalent_1.0.1.deb";
        // Other tests rely on this size and content: the progress sum must be 300000, and the
        // corrupted body differs from it in one byte.
        testing::write_text(installer_, std::string(300000, 'x'));
    }

    // Serves the installer and returns a release that points to it. The caller's answer supplies
    // the other response settings, while its body is overwritten. The signature is made from the
    // file on disk, so a test can later serve another body at the same address and keep the
    // original signature.
    Release release_signed_by(const testing::TestKeyPair& key, Answer answer) {
        answer.body = testing::read_text(installer_);
        server_.answer("/quorvalent_1.0.1.deb", answer);
        return Release{"1.0.1", {}, {}, server_.url("/quorvalent_1.0.1.deb"), testing::sign_file(key, installer_), {}};
    }

    // The listing is recursive and includes folders, so an empty result means that neither an
    // installer nor its private folder remains.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(settings_.download_dir)) {
            names.push_back(entry.path().string());
        }
        return names;
    }

    ScratchFolder folder_;
    TestHttpsServer server_;
    UpdaterSettings settings_;
    fs::path installer_;
};

TEST_F(UpdateFlow, CheckReadsTheFeedOverHttps) {
    struct Case {
        const char* name;
        Answer answer;
        const char* version;  // offered version, "" for none
        const char* error;    // "" for success
    };
    // The running version is 1.0.0, so 1.0.1 is offered and 1.0.0 is not. Errors found while
    // reading the release fields come through unchanged, whereas a bad status or bad JSON carries
    // the "Could not fetch a valid release JSON" prefix. The "bad pub_date" feed also has its url
    // and signature at the top level instead of under platforms.
    const Case cases[] = {
        {"newer", {200, feed_for("1.0.1", "https://u/q.deb", "s")}, "1.0.1", ""},
        {"same", {200, feed_for("1.0.0", "https://u/q.deb", "s")}, "", ""},
        {"no content", {204, ""}, "", ""},
        {"missing platform", {200, R"({"version": "1.0.1", "platforms": {"windows-x86_64": {"url": "u", "signature": "s"}}})"},
         "", "the platform `linux-x86_64` was not found in the response `platforms` object"},
        {"bad pub_date", {200, R"({"version": "1.0.1", "pub_date": "soon", "url": "u", "signature": "s"})"}, "",
         "invalid value for `pub_date`: `soon` is not an RFC 3339 date-time"},
        {"not found", {404, "nope"}, "",
         "Could not fetch a valid release JSON from the remote: the server answered with HTTP status 404"},
        {"not JSON", {200, "<html>"}, "", "Could not fetch a valid release JSON from the remote: the response is not valid JSON"},
    };
    for (const Case& c : cases) {
        // Each round replaces the answer at the same path, so the endpoint in the settings stays
        // as it is.
        server_.answer("/latest.json", c.answer);
        auto release = check_for_update(settings_);
        // Tests the first character: an empty string means the case must succeed.
        if (*c.error) {
            ASSERT_FALSE(release) << c.name;
            EXPECT_EQ(release.message(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(release) << c.name << ": " << release.message();
        EXPECT_EQ(release->has_value() ? (*release)->version : "", c.version) << c.name;
    }
}

TEST_F(UpdateFlow, CheckRefusesPlainHttpBeforeAnyRequest) {
    // The acceptable address comes first on purpose. If endpoints were checked one at a time, it
    // would be asked before the plain one was refused, and the request count below would not be 0.
    settings_.endpoints = {"https://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json",
                           "http://127.0.0.1:" + std::to_string(server_.port()) + "/latest.json"};
    auto release = check_for_update(settings_);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.message(), "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_EQ(server_.requests(), 0);
}

TEST_F(UpdateFlow, CheckFailuresThatReachNoFeedAreNetworkErrors) {
    server_.answer("/latest.json", {200, feed_for("1.0.1", "https://u/q.deb", "s")});
    TestHttpsServer misnamed(testing::misnamed_certificates());
    misnamed.answer("/latest.json", {200, feed_for("1.0.1", "https://u/q.deb", "s")});
    struct Case {
        const char* name;
        std::string endpoint;
        fs::path ca_file;
    };
    // The first case gets no connection. The second reaches the server but lacks the file of the
    // authority that signed its certificate, and the third has that file but meets a certificate
    // for a different name.
    const Case cases[] = {
        {"nobody listens", "https://127.0.0.1:1/latest.json", settings_.ca_file},
        {"certificate from an unknown authority", server_.url("/latest.json"), ""},
        {"certificate for another name", misnamed.url("/latest.json"), settings_.ca_file},
    };
    for (const Case& c : cases) {
        settings_.endpoints = {c.endpoint};
        settings_.ca_file = c.ca_file;
        auto release = check_for_update(settings_);
        ASSERT_FALSE(release) << c.name;
        // A search limited to position 0 is a prefix test. The text after the prefix comes from
        // curl, so it is only shown on failure and not compared.
        EXPECT_EQ(release.message().rfind("network error: curl: ", 0), 0u) << c.name << ": " << release.message();
    }
    // Both servers have a valid feed ready, so a count of 0 shows that the certificate was refused
    // before a request was sent.
    EXPECT_EQ(server_.requests() + misnamed.requests(), 0);
}

TEST_F(UpdateFlow, CheckFallsBackToTheNextEndpoint) {
    server_.answer("/latest.json", {200, feed_for("1.2.0", "https://u/q.deb", "s")});
    // The first endpoint refuses the connection, the second is a path that was given no answer,
    // and the third has the feed. The check has to get past both kinds of failure to find 1.2.0.
    settings_.endpoints = {"https://127.0.0.1:1/latest.json", server_.url("/missing.json"), server_.url("/latest.json")};
    auto release = check_for_update(settings_);
    ASSERT_TRUE(release) << release.message();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->version, "1.2.0");
    EXPECT_EQ((*release)->notes, "What changed");
}

TEST_F(UpdateFlow, DownloadReportsProgressAndVerifies) {
    // Without an announced length the step cannot know the size in advance, so "Started" must
    // carry null instead of 300000. The rest must be the same in both rounds.
    for (bool announce_length : {true, false}) {
        Answer answer;
        answer.announce_length = announce_length;
        const Release release = release_signed_by(testing::trusted_key(), answer);
        std::vector<nlohmann::json> events;
        auto download = download_update(settings_, release, [&](const nlohmann::json& e) { events.push_back(e); });
        ASSERT_TRUE(download) << download.message();
        EXPECT_EQ(testing::read_text(download->file), testing::read_text(installer_));

        // The least possible is "Started", one "Progress" and "Finished".
        ASSERT_GE(events.size(), 3u);
        const nlohmann::json expected_length = announce_length ? nlohmann::json(300000) : nlohmann::json();
        EXPECT_EQ(events.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", expected_length}}}}));
        EXPECT_EQ(events.back(), nlohmann::json({{"event", "Finished"}}));
        std::uint64_t received = 0;
        // Skips the first and last events: with five events, i runs from 1 to 3. How the body is
        // split into chunks is not fixed, so only the sum is compared.
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            ASSERT_EQ(events[i]["event"], "Progress");
            received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
        }
        EXPECT_EQ(received, 300000u);
        // A successful download belongs to the caller, who has to discard it. This also leaves the
        // folder empty for the second round.
        discard_download(*download);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(UpdateFlow, NothingExecutableIsWrittenWhileDownloading) {
    const Release release = release_signed_by(testing::trusted_key(), {});
    std::vector<mode_t> modes;
    auto download = download_update(settings_, release, [&](const nlohmann::json& event) {
        // Modes are sampled during "Progress" because the file is still being written then; a look
        // after the return would miss a mode that was changed in between.
        if (event["event"] != "Progress") return;
        for (const auto& entry : fs::recursive_directory_iterator(settings_.download_dir)) {
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            // The mask drops the file type and keeps the permission bits together with the set-id
            // and sticky bits.
            modes.push_back(info.st_mode & 07777);
        }
    });
    ASSERT_TRUE(download) << download.message();
    // Without this the loop below would pass even if nothing had been sampled.
    ASSERT_FALSE(modes.empty());
    // 0700 is the private folder and 0600 the installer in it.
    for (mode_t mode : modes) EXPECT_TRUE(mode == 0700 || mode == 0600) << std::oct << mode;
    struct stat info {};
    ::stat(download->file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    discard_download(*download);
}

TEST_F(UpdateFlow, RefusedDownloadsLeaveNothingBehind) {
    // 299999 bytes and one more make 300000, the length of the signed installer, so only the
    // content can give the change away.
    const std::string corrupted = std::string(299999, 'x') + "y";
    struct Case {
        const char* name;
        const testing::TestKeyPair* key;
        std::string body;  // empty: the signed installer
        int status;
        const char* message_start;
    };
    const Case cases[] = {
        {"another key", &testing::other_key(), "", 200,
         "Signature verification failed: the installer was signed with the key "},
        {"corrupted", &testing::trusted_key(), corrupted, 200,
         "Signature verification failed: the installer does not match its signature"},
        {"missing", &testing::trusted_key(), "", 404,
         "failed to download the update: the server answered with HTTP status 404"},
    };
    for (const Case& c : cases) {
        Release release = release_signed_by(*c.key, {});
        // Runs after signing, so the signature still belongs to the original installer. "another
        // key" keeps the served installer, "corrupted" swaps the body with status 200, and
        // "missing" answers 404 with "gone".
        if (!c.body.empty() || c.status != 200) {
            server_.answer("/quorvalent_1.0.1.deb", {c.status, c.body.empty() ? "gone" : c.body});
        }
        auto download = download_update(settings_, release, [](const nlohmann::json&) {});
        ASSERT_FALSE(download) << c.name;
        EXPECT_EQ(download.message().rfind(c.message_start, 0), 0u) << c.name << ": " << download.message();
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

TEST_F(UpdateFlow, UnusableKeyOrSignatureOrUrlFetchesNothing) {
    // This release would download properly, so each case below fails only through the one input it
    // spoils, and a request sent too early would be counted.
    const Release good = release_signed_by(testing::trusted_key(), {});
    struct Case {
        const char* name;
        std::string pubkey;
        Release release;
        const char* message;
    };
    Release bad_signature = good;
    bad_signature.signature = "***";
    Release plain_http = good;
    plain_http.download_url = "http://127.0.0.1:" + std::to_string(server_.port()) + "/quorvalent_1.0.1.deb";
    const Case cases[] = {
        {"no key", "", good,
         "The updater pubkey is not a valid minisign public key: it lacks the comment line and the key line"},
        {"signature not base64", settings_.pubkey, bad_signature,
         "The signature could not be decoded, please check that it is a valid base64 string"},
        {"plain http", settings_.pubkey, plain_http, "The update download URL must use a secure protocol like `https`."},
    };
    for (const Case& c : cases) {
        settings_.pubkey = c.pubkey;
        auto download = download_update(settings_, c.release, [](const nlohmann::json&) {});
        ASSERT_FALSE(download) << c.name;
        EXPECT_EQ(download.message(), c.message) << c.name;
    }
    // Checked once after the loop, since the count covers all the cases together.
    EXPECT_EQ(server_.requests(), 0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdateFlow, InstallHandsOverTheVerifiedFileAndRemovesIt) {
    const Release release = release_signed_by(testing::trusted_key(), {});
    auto download = download_update(settings_, release, [](const nlohmann::json&) {});
    ASSERT_TRUE(download) << download.message();
    std::string installed;
    settings_.install_target = folder_ / "quorvalent";
    settings_.install = [&](const fs::path& package, const fs::path& target) -> Status {
        // The content is read inside the callback because install_downloaded removes the folder as
        // soon as the callback returns.
        installed = testing::read_text(package);
        EXPECT_EQ(target, folder_ / "quorvalent");
        // A failure is returned on purpose: one run then shows that the message reaches the caller
        // unchanged and that the file is removed even when the installation fails.
        return make_error("failed to install the update: dpkg -i exited with status 1");
    };
    Status status = install_downloaded(settings_, *download);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.message(), "failed to install the update: dpkg -i exited with status 1");
    EXPECT_EQ(installed, testing::read_text(installer_));
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace qv::shell
