/*
 * Checks follow_redirect() with a table of method, status and target, and then with targets it
 * must refuse. Each row builds a fresh request and states which method, body and Authorization
 * header should be left.
 */
#include "shell/http/redirect.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

HttpRequest request(const char* method, bool with_body) {
    HttpRequest r;
    r.method = method;
    r.url = *parse_url("https://api.example.com/start");
    // X-Trace stands for the headers that no redirect may remove.
    r.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}, {"X-Trace", "1"}};
    if (with_body) r.body = RequestBody::of_bytes(Bytes{'{', '}'});
    return r;
}

struct RedirectCase {
    const char* method;
    long status;
    const char* location;
    const char* method_after;
    bool keeps_body;
    bool keeps_authorization;
};

TEST(Redirect, FollowsAsTheFetchStandardDoes) {
    const RedirectCase cases[] = {
        {"POST", 301, "https://api.example.com/next", "GET", false, true},
        {"POST", 302, "https://api.example.com/next", "GET", false, true},
        {"PUT", 303, "https://api.example.com/next", "GET", false, true},
        {"PUT", 302, "https://api.example.com/next", "PUT", true, true},
        {"POST", 307, "https://api.example.com/next", "POST", true, true},
        {"PUT", 308, "https://api.example.com/next", "PUT", true, true},
        {"HEAD", 303, "https://api.example.com/next", "HEAD", false, true},
        // another host, scheme or port is another origin
        {"POST", 307, "https://upload.example.com/next", "POST", true, false},
        {"GET", 302, "http://api.example.com/next", "GET", false, false},
        {"GET", 302, "https://api.example.com:8443/next", "GET", false, false},
        {"GET", 302, "https://API.example.com:443/next", "GET", false, true},
    };
    for (const RedirectCase& c : cases) {
        // GET and HEAD rows start without a body, so their keeps_body is false although nothing
        // was dropped.
        const bool with_body = std::string_view(c.method) != "GET" && std::string_view(c.method) != "HEAD";
        auto next = follow_redirect(request(c.method, with_body), c.status, c.location);
        ASSERT_TRUE(next.ok()) << c.location << ": " << next.message();
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " " + c.location);
        EXPECT_EQ(next->method, c.method_after);
        EXPECT_EQ(next->body != nullptr, c.keeps_body);
        // Content-Type goes only when a body is dropped: POST with 301 loses it, while HEAD with
        // 303 had no body and keeps it.
        EXPECT_EQ(has_header(next->headers, "content-type"), c.keeps_body || !with_body);
        EXPECT_EQ(has_header(next->headers, "authorization"), c.keeps_authorization);
        EXPECT_TRUE(has_header(next->headers, "X-Trace"));
        // Both sides pass through parse_url(), so the spelling of the host or a default port in
        // the table does not matter.
        EXPECT_EQ(next->url.href, parse_url(c.location)->href);
    }
}

TEST(Redirect, RefusesTargetsThatAreNotHttp) {
    for (const char* location : {"file:///etc/passwd", "ftp://example.com/x", "mailto:a@example.com", "not a url"}) {
        // Only the refusal is checked, since it may come from parsing or from the protocol check.
        EXPECT_FALSE(follow_redirect(request("GET", false), 302, location).ok()) << location;
    }
}

}  // namespace
}  // namespace qv::shell
