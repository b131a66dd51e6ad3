/*
 * Checks the text of the content-security policy and the page's list of allowed commands. The
 * policy tests cut the finished string back into directives and compare them by position, so they
 * cover order as well as content. The permission tests look at names, count and duplicates. Host
 * names and the test switch are read from the build settings, so the expectations follow the build
 * under test.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/build_settings.h"

using qv::config::build_content_security_policy;

namespace {

// The text after the last separator is always added, so "a; b" gives two parts, a text without a
// separator gives one, and a trailing separator would give an empty last part.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

TEST(ContentSecurityPolicy, NineDirectivesInOrderWithoutTrailingSemicolon) {
    std::string csp = build_content_security_policy({}, {});
    auto directives = split(csp, "; ");
    std::vector<std::string> names;
    // The name is what stands before the first space of a directive.
    for (const auto& d : directives) names.push_back(d.substr(0, d.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "connect-src",
                                               "media-src", "img-src", "frame-src", "worker-src",
                                               "object-src"}));
    EXPECT_NE(csp.back(), ';');
    EXPECT_EQ(directives[1], "script-src 'self'");
    EXPECT_EQ(directives[2], "style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(directives[3], std::string("connect-src 'self' ipc: ipc://localhost asset: asset://localhost https://") +
                                 qv::build::api_host_production + " https://" + qv::build::api_host_staging +
                                 " https://" + qv::build::update_host);
    EXPECT_EQ(directives[4], "media-src 'self' blob: asset: asset://localhost");
}

// The hash has to come after 'self' and keep its quotes.
TEST(ContentSecurityPolicy, ShellScriptHashesJoinScriptSrc) {
    auto directives = split(build_content_security_policy({"'sha256-abc'"}, {}), "; ");
    EXPECT_EQ(directives[1], "script-src 'self' 'sha256-abc'");
}

TEST(PagePermissions, EveryFacilityCommandOnce) {
    auto permissions = qv::config::build_page_permissions();
    std::vector<std::string> names = permissions.allowed;
    std::sort(names.begin(), names.end());
    // Sorting puts equal names side by side, where adjacent_find can see them; it returns the end
    // when there are none. The binary searches below rely on the same sorted order.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a command is listed twice";
    // The facilities' 123 commands without shell|execute, the HTTP
    // facility's body_file_size, the store's set_aside, and the test seam's
    // drop where the build carries it.
    EXPECT_EQ(names.size(), 124u + (qv::build::test_seams ? 1u : 0u));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "plugin:app|shell_version"));
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "plugin:store|set_aside"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const auto& name : names) EXPECT_EQ(name.rfind("plugin:", 0), 0u) << name;
}

TEST(PagePermissions, ExecuteAndExitStayOffTheList) {
    auto permissions = qv::config::build_page_permissions();
    // Compares whole names, so "plugin:shell|open" would not count as "plugin:dialog|open".
    auto has = [&](const std::string& name) {
        return std::find(permissions.allowed.begin(), permissions.allowed.end(), name) !=
               permissions.allowed.end();
    };
    EXPECT_TRUE(has("plugin:dialog|open"));
    EXPECT_TRUE(has("plugin:process|restart"));
    EXPECT_TRUE(has("plugin:window|close"));
    EXPECT_FALSE(has("plugin:process|exit"));
    EXPECT_FALSE(has("plugin:shell|execute"));
    EXPECT_EQ(permissions.window_label, "main");
}
