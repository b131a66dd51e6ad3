/*
 * Exercises read_release and check_endpoints with small literal feeds, against a fixed running
 * version 1.0.0 and one fixed target. Tables of cases cover the version comparison, the installer
 * lookup, the error messages and the endpoint rules. Messages are compared as whole strings, so a
 * change of wording in the reader has to be made here too.
 */
#include "shell/updater/release_feed.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

const SemVer running = parse_semver("1.0.0").value();
const std::string target = "linux-x86_64";

// The text must be well-formed JSON, since parse throws on a syntax error before read_release is
// reached. Feeds that are valid JSON but wrong in content are what the tests pass.
Result<std::optional<Release>> read(const char* feed_text) {
    return read_release(nlohmann::ordered_json::parse(feed_text), running, target);
}

TEST(ReleaseFeed, OffersOnlyNewerVersions) {
    struct Case {
        const char* version;
        bool offered;
    };
    // "1.1.0-rc.1" is offered because its minor number already exceeds 1.0.0, while "1.0.0-rc.9"
    // ranks below the release it precedes. "1.0.0+rebuild" differs only in build metadata and so
    // counts as equal.
    const Case cases[] = {
        {"1.0.1", true}, {"v1.0.1", true},        {"1.1.0-rc.1", true}, {"2.0.0", true},
        {"1.0.0", false}, {"1.0.0+rebuild", false}, {"0.9.0", false},    {"1.0.0-rc.9", false},
    };
    for (const Case& c : cases) {
        // nlohmann reads a braced list of pairs that each start with a string as an object, so the
        // doubled braces around the platform entry are needed to keep it an object with one
        // member.
        nlohmann::ordered_json feed = {{"version", c.version},
                               {"platforms", {{"linux-x86_64", {{"url", "https://u/q.deb"}, {"signature", "s"}}}}}};
        auto release = read_release(feed, running, target);
        // An assertion rather than an expectation, because the next line dereferences the result.
        ASSERT_TRUE(release) << c.version << ": " << release.message();
        EXPECT_EQ(release->has_value(), c.offered) << c.version;
    }
}

TEST(ReleaseFeed, ReadsTheOfferedRelease) {
    auto release = read(R"({"version": "v1.2.0", "notes": "Fixes", "pub_date": "2024-05-01T12:00:00Z",
        "platforms": {"windows-x86_64": {"url": "https://u/q.exe", "signature": "w"},
                      "linux-x86_64": {"url": "https://u/q.deb", "signature": "sig"}}})");
    ASSERT_TRUE(release) << release.message();
    ASSERT_TRUE(release->has_value());
    // The first star opens the Result, the second the optional inside it.
    const Release& r = **release;
    EXPECT_EQ(r.version, "1.2.0");
    EXPECT_EQ(r.notes, "Fixes");
    EXPECT_EQ(r.pub_date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(r.download_url, "https://u/q.deb");
    EXPECT_EQ(r.signature, "sig");
    // The raw JSON keeps the whole feed, including the Windows entry that was not chosen.
    EXPECT_EQ(r.raw_json["platforms"].size(), 2u);
}

TEST(ReleaseFeed, FindsTheInstallerEntry) {
    struct Case {
        const char* name;
        const char* feed;
        const char* url;
    };
    // The second feed lists the plain key before the "-deb" key, which shows that the lookup order
    // decides and not the order in the feed.
    const Case cases[] = {
        {"single target", R"({"version": "1.0.1", "url": "https://u/one.deb", "signature": "s"})", "https://u/one.deb"},
        {"installer kind first",
         R"({"version": "1.0.1", "platforms": {"linux-x86_64": {"url": "https://u/plain", "signature": "s"},
             "linux-x86_64-deb": {"url": "https://u/kind.deb", "signature": "s"}}})",
         "https://u/kind.deb"},
    };
    for (const Case& c : cases) {
        auto release = read(c.feed);
        ASSERT_TRUE(release && release->has_value()) << c.name;
        EXPECT_EQ((*release)->download_url, c.url) << c.name;
        EXPECT_FALSE((*release)->notes) << c.name;
        EXPECT_FALSE((*release)->pub_date) << c.name;
    }
}

TEST(ReleaseFeed, RejectsBadFeeds) {
    struct Case {
        const char* feed;
        const char* message;
    };
    // The version 1.0.1 is newer than the running one in the cases about installer entries, as the
    // lookup would otherwise never run. The numeric `signature` passes the presence check and
    // fails only at the type check, hence its message about strings. The numeric `pub_date` is
    // refused for its type before its format is looked at.
    const Case cases[] = {
        {R"({"version": "1.0.1", "platforms": {"windows-x86_64": {"url": "https://u/q.exe", "signature": "s"}}})",
         "the platform `linux-x86_64` was not found in the response `platforms` object"},
        {R"({"version": "1.0.1", "pub_date": "yesterday", "url": "https://u/q", "signature": "s"})",
         "invalid value for `pub_date`: `yesterday` is not an RFC 3339 date-time"},
        {R"({"version": "1.0.1", "pub_date": 1714564800, "url": "https://u/q", "signature": "s"})",
         "invalid value for `pub_date`: expected a string"},
        {R"({"version": "soon", "url": "https://u/q", "signature": "s"})",
         "invalid value for `version`: `soon` is not a semantic version like 1.2.3"},
        {R"({"url": "https://u/q", "signature": "s"})", "invalid value for `version`: expected a string"},
        {R"({"version": "1.0.1"})",
         "Could not fetch a valid release JSON from the remote: it has neither a `platforms` object nor a `url` "
         "and a `signature`"},
        {R"({"version": "1.0.1", "url": "https://u/q", "signature": 7})",
         "invalid value for the release: `url` and `signature` must be strings"},
        {R"({"version": "1.0.1", "platforms": {"linux-x86_64": {"url": "https://u/q"}}})",
         "invalid value for the platform `linux-x86_64`: `url` and `signature` must be strings"},
        {R"({"version": "1.0.1", "platforms": []})", "invalid value for `platforms`: expected an object"},
        {R"(["1.0.1"])", "Could not fetch a valid release JSON from the remote: the response is not a JSON object"},
    };
    for (const Case& c : cases) {
        auto release = read(c.feed);
        ASSERT_FALSE(release) << c.feed;
        EXPECT_EQ(release.message(), c.message);
    }
}

TEST(ReleaseFeed, OlderFeedWithoutThisPlatformOffersNothing) {
    // The version equals the running one, so read_release returns before it searches for the
    // missing Linux entry. With 1.0.1 the same lack is an error, as the first case of
    // RejectsBadFeeds shows.
    auto release = read(R"({"version": "1.0.0", "platforms": {"windows-x86_64": {"url": "x", "signature": "s"}}})");
    ASSERT_TRUE(release) << release.message();
    EXPECT_FALSE(release->has_value());
}

TEST(ReleaseFeed, EndpointsMustBeHttps) {
    struct Case {
        std::vector<std::string> endpoints;
        const char* message;  // empty when accepted
        // Cases that give only two values keep the strict default, where loopback HTTP is refused
        // as well.
        bool allow_loopback_http = false;
    };
    const char* insecure = "The configured updater endpoint must use a secure protocol like `https`.";
    const Case cases[] = {
        {{"https://updates.example/latest.json"}, ""},
        {{"HTTPS://updates.example/latest.json"}, ""},
        {{}, "Updater does not have any endpoints set."},
        {{"http://updates.example/latest.json"}, insecure},
        {{"https://a.example/latest.json", "http://b.example/latest.json"}, insecure},
        {{"https://"}, insecure},
        {{"ftp://updates.example/latest.json"}, insecure},
        {{"http://127.0.0.1:8080/latest.json"}, insecure},
        // Builds with test seams read the stand-in's feed on loopback only.
        {{"http://127.0.0.1:8080/latest.json"}, "", true},
        {{"http://LOCALHOST:8080/latest.json"}, "", true},
        {{"http://[::1]:8080/latest.json"}, "", true},
        {{"http://127.0.0.1.example/latest.json"}, insecure, true},
        {{"http://user@127.0.0.1:8080/latest.json"}, insecure, true},
        {{"http://updates.example/latest.json"}, insecure, true},
    };
    for (const Case& c : cases) {
        Status status = check_endpoints(c.endpoints, c.allow_loopback_http);
        // Success is mapped to an empty string so that one comparison covers both outcomes.
        EXPECT_EQ(status ? std::string() : status.message(), c.message);
    }
}

}  // namespace
}  // namespace qv::shell
