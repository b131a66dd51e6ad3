#include "shell/http/url_scope.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

// The program's own allow-list, with loopback and opener-style entries.
UrlScope allow_list() {
    auto scope = UrlScope::from_patterns({
        "https://api.openai.com/**",
        "https://generativelanguage.googleapis.com/**",
        "https://*.googleapis.com/**",
        "https://api.velmaren.com/**",
        "http://127.0.0.1:*/**",
        "mailto:*",
    });
    EXPECT_TRUE(scope.ok()) << (scope ? "" : scope.message());
    return std::move(*scope);
}

struct ScopeCase {
    const char* url;
    bool allowed;
};

TEST(UrlScope, MatchesUrlsByTheirParsedParts) {
    const ScopeCase cases[] = {
        {"https://api.openai.com/v1/audio/transcriptions", true},
        {"https://api.openai.com/", true},
        {"https://api.openai.com", true},
        {"https://API.OpenAI.com/v1", true},
        {"https://api.openai.com:443/v1", true},
        {"https://api.openai.com/v1?x=1#frag", true},
        {"https://api.openai.com/a/../b", true},
        {"https://api.velmaren.com/api/ai/gemini/generate", true},
        {"https://generativelanguage.googleapis.com/upload/v1beta/files?upload_id=abc", true},
        {"https://storage.googleapis.com/bucket/object", true},
        {"https://a.b.googleapis.com/", true},
        {"https://api%2eopenai.com/", true},  // the host curl connects to is api.openai.com
        {"http://127.0.0.1:8080/anything", true},
        {"http://127.0.0.1/anything", true},
        {"mailto:someone@example.com", true},

        // user info naming an allowed host in front of another one
        {"https://api.openai.com@evil.com/v1", false},
        {"https://api.openai.com:443@evil.com/v1", false},
        {"https://api.openai.com\\@evil.com/", false},
        {"https://api.openai.com;x@evil.com/", false},
        // user info in front of an allowed host
        {"https://evil@api.openai.com/v1", false},
        {"https://user:secret@api.openai.com/v1", false},
        {"https://:@api.openai.com/v1", true},
        // lookalike hosts
        {"https://api.openai.com.evil.com/", false},
        {"https://api.openai.com./", false},
        {"https://xapi.openai.com/", false},
        {"https://\xd0\xb0pi.openai.com/", false},  // Cyrillic a
        {"https://googleapis.com/", false},
        {"https://googleapis.com.evil/", false},
        {"https://evilgoogleapis.com/", false},
        {"https://storage.googleapis.com.evil.com/", false},
        // scheme and port
        {"http://api.openai.com/v1", false},
        {"wss://api.openai.com/v1", false},
        {"https://api.openai.com:8443/v1", false},
        {"https://api.openai.com:80/v1", false},
        {"https://127.0.0.1:8080/", false},
        // not URLs curl accepts, or not absolute
        {"https:api.openai.com/v1", false},
        {"//api.openai.com/v1", false},
        {"api.openai.com/v1", false},
        {"https://api.openai.com%00.evil.com/", false},
        {"", false},
        {"tel:+123456", false},
        {"file:///etc/passwd", false},
    };
    const UrlScope scope = allow_list();
    for (const ScopeCase& c : cases) {
        EXPECT_EQ(scope.allows(std::string_view(c.url)), c.allowed) << c.url;
    }
}

struct PatternCase {
    const char* pattern;
    const char* url;
    bool allowed;
};

TEST(UrlScope, PatternPartsFollowTheStringForm) {
    const PatternCase cases[] = {
        // no path in the pattern: every path
        {"http://*", "http://example.com/any/path?q", true},
        {"http://*", "http://example.com:8080/", false},
        {"http://*", "https://example.com/", false},
        {"https://*", "https://user@example.com/", false},
        // an explicit default port is the default port
        {"https://example.com:443/**", "https://example.com/x", true},
        {"https://example.com:8443/**", "https://example.com/x", false},
        {"https://example.com:8443/**", "https://example.com:8443/x", true},
        // a literal path, and a search that the pattern names
        {"https://example.com/v1/files", "https://example.com/v1/files", true},
        {"https://example.com/v1/files", "https://example.com/v1/files/x", false},
        {"https://example.com/v1/files", "https://example.com/v1/files?a=1", true},
        {"https://example.com/v1?a=*", "https://example.com/v1?a=1", true},
        {"https://example.com/v1?a=*", "https://example.com/v1?b=1", false},
        {"https://example.com/v1#top", "https://example.com/v1?a=1#top", false},
        {"https://example.com/a*c*e", "https://example.com/abcde", true},
        {"https://example.com/a*c*e", "https://example.com/ace", true},
        {"https://example.com/a*c*e", "https://example.com/abce_", false},
        {"https://example.com/v1/files\\:upload", "https://example.com/v1/files:upload", true},
        // user info only where the pattern allows it
        {"https://*:*@example.com/**", "https://me:pw@example.com/", true},
        {"https://me@example.com/**", "https://me@example.com/", true},
        {"https://me@example.com/**", "https://you@example.com/", false},
        // opaque schemes
        {"mailto:*", "mailto:someone@example.com", true},
        {"mailto:*", "mailto://example.com/", false},
        {"tel:*", "tel:+49-30-1234", true},
        {"tel:*", "mailto:someone@example.com", false},
        // IPv6 literals
        {"http://[::1]:*/**", "http://[::1]:9000/x", true},
        {"http://[::1]:*/**", "http://[::2]:9000/x", false},
    };
    for (const PatternCase& c : cases) {
        auto pattern = parse_url_pattern(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.message();
        auto url = parse_url(c.url);
        const bool allowed = url.ok() && pattern->matches(*url);
        EXPECT_EQ(allowed, c.allowed) << c.pattern << " vs " << c.url;
    }
}

TEST(UrlScope, RefusesPatternSyntaxItCannotHonour) {
    const char* patterns[] = {
        "api.openai.com/**",
        "https://example.com/:id",
        "https://example.com/(\\d+)",
        "https://example.com/{a,b}",
        "https://example.com/*+",
        "https://[::1/x",
        "https://example.com\\",
    };
    for (const char* text : patterns) {
        auto scope = UrlScope::from_patterns({"https://fine.example/**", text});
        ASSERT_FALSE(scope.ok()) << text;
        EXPECT_NE(scope.message().find(text), std::string::npos) << scope.message();
    }
}

}  // namespace
}  // namespace qv::shell
