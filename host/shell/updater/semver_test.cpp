/*
 * Checks the ordering of version pairs, the refusal of malformed texts and the fields a parsed
 * version keeps.
 */
#include "shell/updater/semver.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

// compare_semver promises only the sign of its result, so the tests reduce it to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(SemVer, ComparesByPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The pair "beta.2" and "beta.11" would come out the other way round as text. The last pair
    // sits at the top of the 64-bit range, where a difference of one must still count.
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},
        {"1.0.1", "1.0.0", 1},
        {"1.1.0", "1.0.9", 1},
        {"2.0.0", "1.99.99", 1},
        {"0.9.9", "1.0.0", -1},
        {"1.0.10", "1.0.9", 1},  // numeric, not textual
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.1-beta", "1.0.0", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.5", "1.0.0", 0},  // build metadata has no precedence
        {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
    };
    for (const Case& c : cases) {
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compare_semver(*a, *b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign.
        EXPECT_EQ(sign(compare_semver(*b, *a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(SemVer, RejectsMalformedVersions) {
    // A leading "v" is refused here because removing it is read_release's task. The last number is
    // one more than 64 bits can hold.
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.x", "v1.0.0", "1.0.0-",
                             "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0-beta_1", " 1.0.0",
                             "18446744073709551616.0.0"}) {
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
    }
}

TEST(SemVer, KeepsThePartsItParsed) {
    auto v = parse_semver("3.14.159-rc.2+linux");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 3u);
    EXPECT_EQ(v->minor, 14u);
    EXPECT_EQ(v->patch, 159u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "2"}));
    EXPECT_EQ(v->build, "linux");
}

}  // namespace
}  // namespace qv::shell
