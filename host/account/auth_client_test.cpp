#include "account/auth_client.h"

#include <arpa/inet.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "account/standin_process.h"

namespace qv::account {
namespace {

using nlohmann::json;
using testing::header_of;
using testing::has_header;
using testing::Standin;

constexpr const char* kSendCode = "/api/auth/send-code";
constexpr const char* kVerifyCode = "/api/auth/verify-code";
// Expected when a 2xx reply arrives in full but its body is not the required record.
const std::string kDecodeFailure = "ネットワークエラー: error decoding response body";

// The two trimming steps run once each and in that order. In the "/ /" case the last slash goes,
// and the blank it uncovers stays because white space is not trimmed again.
TEST(TrimBaseUrl, DropsWhiteSpaceOnceThenEveryTrailingSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"  https://api.example.com//  ", "https://api.example.com"},
        {"https://api.example.com/ /", "https://api.example.com/ "},
        {"\xE3\x80\x80https://api.example.com/\t\n", "https://api.example.com"},  // ideographic space
        {"https://api.example.com/base/", "https://api.example.com/base"},
        {"   ", ""},
        {"///", ""},
    };
    for (const auto& [given, trimmed] : cases) EXPECT_EQ(trim_base_url(given), trimmed) << given;
}

TEST(AuthClientUrls, UnusableOrUnsafeBaseUrlsFailBeforeSending) {
    for (const char* base : {"", "   ", "not a url", "http://example.com", "http://10.0.0.1:8080", "ftp://127.0.0.1"}) {
        auto sent = send_code(make_auth_client(base), "a@example.com");
        ASSERT_FALSE(sent) << base;
        // rfind with position 0 is a starts-with test; the text after the prefix is left open.
        EXPECT_EQ(sent.message().rfind("ネットワークエラー: builder error", 0), 0u) << sent.message();
    }
}

// A loopback port on which nothing listens.
int closed_port() {
    // The zeroed sin_port asks the kernel to choose a free port, getsockname reads the choice
    // back, and close gives the port up without listen ever being called, so a connection to it is
    // refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The port is stored in network byte order and has to be converted before it is put into a
    // URL.
    return ntohs(address.sin_port);
}

TEST(AuthClientUrls, NoListenerIsASendError) {
    const std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
    auto sent = send_code(make_auth_client(base), "a@example.com");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.message(), "ネットワークエラー: error sending request for url (" + base + kSendCode + ")");
}

// GoogleTest builds a new fixture for each test, so scripts and recorded requests do not carry
// over. standin must stay declared before client, whose initializer asks it for its address.
class AuthClientTest : public ::testing::Test {
protected:
    Standin standin;
    AuthClient client = make_auth_client(standin.base_url());
};

// One scripted reply with its outcome, shared by the send-code and verify-code tables.
struct ReplyCase {
    const char* name;
    json script;  // without "path"
    std::optional<std::string> expected;  // the error text; none for success
};

// Covers both branches of handle_response: 2xx replies must decode completely, and other statuses
// become the API's own message, the expired-session error or the status with the raw text. Token
// refusal codes are matched exactly, so "token_expired" in lower case is an ordinary refusal whose
// message is shown.
TEST_F(AuthClientTest, SendCodeRepliesMapToARecordOrAnAccountError) {
    // The body is 12 + 6000 + 14 = 6026 bytes, long enough to show that the raw text is passed on
    // without being shortened.
    const std::string html = "<html><body>" + std::string(6000, 'x') + "</body></html>";
    // "body" is given as a JSON value; "raw_body" gives the text itself, which is needed for what
    // a json value cannot hold, such as a member named twice or characters after the closing
    // brace. In the nested braces, a list made up of pairs that start with a string becomes an
    // object and other lists become arrays, so "extra" is [1, {"x": null}].
    const ReplyCase cases[] = {
        {"200 with a further member", {{"status", 200}, {"body", {{"message", "sent"}, {"expires_in", 600}, {"extra", {1, {{"x", nullptr}}}}}}}, std::nullopt},
        {"201 counts as success", {{"status", 201}, {"body", {{"message", "sent"}, {"expires_in", 600}}}}, std::nullopt},
        {"white space after the value", {{"status", 200}, {"raw_body", "{\"message\":\"sent\",\"expires_in\":600} \n"}}, std::nullopt},
        {"204 without a body", {{"status", 204}}, kDecodeFailure},
        {"200 with an empty body", {{"status", 200}, {"raw_body", ""}}, kDecodeFailure},
        {"expires_in missing", {{"status", 200}, {"body", {{"message", "sent"}}}}, kDecodeFailure},
        {"expires_in fractional", {{"status", 200}, {"raw_body", "{\"message\":\"m\",\"expires_in\":600.5}"}}, kDecodeFailure},
        {"expires_in ending in .0", {{"status", 200}, {"raw_body", "{\"message\":\"m\",\"expires_in\":600.0}"}}, kDecodeFailure},
        {"expires_in negative", {{"status", 200}, {"body", {{"message", "m"}, {"expires_in", -1}}}}, kDecodeFailure},
        {"expires_in as a string", {{"status", 200}, {"body", {{"message", "m"}, {"expires_in", "600"}}}}, kDecodeFailure},
        {"message null", {{"status", 200}, {"body", {{"message", nullptr}, {"expires_in", 600}}}}, kDecodeFailure},
        {"a member twice", {{"status", 200}, {"raw_body", "{\"message\":\"a\",\"message\":\"b\",\"expires_in\":1}"}}, kDecodeFailure},
        {"text after the value", {{"status", 200}, {"raw_body", "{\"message\":\"a\",\"expires_in\":1} x"}}, kDecodeFailure},
        {"400 with an error body", {{"status", 400}, {"body", {{"error", {{"code", "INVALID_EMAIL"}, {"message", "メールアドレスが正しくありません"}}}}}}, "認証エラー: メールアドレスが正しくありません"},
        {"401 TOKEN_EXPIRED", {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_EXPIRED"}, {"message", "ignored"}}}}}}, "認証期限切れ"},
        {"401 TOKEN_INVALID", {{"status", 401}, {"body", {{"error", {{"code", "TOKEN_INVALID"}, {"message", "ignored"}}}}}}, "認証期限切れ"},
        {"the code in lower case", {{"status", 401}, {"body", {{"error", {{"code", "token_expired"}, {"message", "期限です"}}}}}}, "認証エラー: 期限です"},
        {"an error without message", {{"status", 400}, {"raw_body", "{\"error\":{\"code\":\"TOKEN_INVALID\"}}"}}, "認証エラー: API error 400 Bad Request: {\"error\":{\"code\":\"TOKEN_INVALID\"}}"},
        {"404 with an empty body", {{"status", 404}, {"raw_body", ""}}, "認証エラー: API error 404 Not Found: "},
        {"503 with a long HTML body", {{"status", 503}, {"raw_body", html}, {"content_type", "text/html"}}, "認証エラー: API error 503 Service Unavailable: " + html},
        {"599 has no reason phrase", {{"status", 599}, {"raw_body", "oops"}}, "認証エラー: API error 599 <unknown status code>: oops"},
        {"a Latin-1 error body", {{"status", 500}, {"raw_body", "caf\u00e9"}, {"raw_encoding", "latin1"}, {"content_type", "text/plain; charset=ISO-8859-1"}}, "認証エラー: API error 500 Internal Server Error: caf\u00e9"},
        {"a redirect is not followed", {{"status", 302}, {"raw_body", ""}, {"headers", {{"location", "/elsewhere"}}}}, "認証エラー: API error 302 Found: "},
        {"a refusal cut off mid-body", {{"status", 500}, {"raw_body", "partial"}, {"cut_body", true}}, "認証エラー: API error 500 Internal Server Error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json script = c.script;
        script["path"] = kSendCode;
        standin.script(script);
        auto sent = send_code(client, "a@example.com");
        if (c.expected) {
            ASSERT_FALSE(sent);
            EXPECT_EQ(sent.message(), *c.expected);
        } else {
            ASSERT_TRUE(sent) << sent.message();
            // The success rows share the message "sent" and the number 600, so one pair of checks
            // fits them.
            EXPECT_EQ(sent->message, "sent");
            EXPECT_EQ(sent->expires_in, 600u);
        }
    }
    // The 302 row named this path as its location; a count of zero shows that the client did not
    // go there.
    EXPECT_EQ(standin.count("/elsewhere"), 0);
}

// The record is checked on both levels: a missing id inside "user" fails the whole decode just as
// a wrongly typed token does, and no partly filled record is returned.
TEST_F(AuthClientTest, VerifyCodeNeedsTheWholeRecord) {
    const ReplyCase cases[] = {
        {"complete", {{"status", 200}, {"body", {{"token", "t-1"}, {"user", {{"id", "u1"}, {"email", "a@example.com"}}}}}}, std::nullopt},
        {"user without id", {{"status", 200}, {"body", {{"token", "t-1"}, {"user", {{"email", "a@example.com"}}}}}}, kDecodeFailure},
        {"user as a string", {{"status", 200}, {"body", {{"token", "t-1"}, {"user", "a@example.com"}}}}, kDecodeFailure},
        {"token as a number", {{"status", 200}, {"body", {{"token", 1}, {"user", {{"id", "u1"}, {"email", "a"}}}}}}, kDecodeFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json script = c.script;
        script["path"] = kVerifyCode;
        standin.script(script);
        auto verified = verify_code(client, "a@example.com", "123456");
        // A row with an expected text must fail with exactly that text; a row without one must
        // decode.
        if (c.expected) {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.message(), *c.expected);
        } else {
            ASSERT_TRUE(verified) << verified.message();
            EXPECT_EQ(verified->token, "t-1");
            EXPECT_EQ(verified->user.id, "u1");
            EXPECT_EQ(verified->user.email, "a@example.com");
        }
    }
}

// Compares the bodies byte for byte, so added white space or a changed member order would fail.
// The address goes out as typed, blanks and capitals included; this client does not normalize it.
TEST_F(AuthClientTest, SendsCompactBodiesInMemberOrderWithoutCredentials) {
    ASSERT_TRUE(send_code(client, " A@Example.com "));
    (void)verify_code(client, "X@y.z ", "012345");
    const auto requests = standin.requests();
    // Stops the test here if a request is absent, before the indexing below could go out of range.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], kSendCode);
    EXPECT_EQ(requests[0]["body"], "{\"email\":\" A@Example.com \"}");
    EXPECT_EQ(requests[1]["path"], kVerifyCode);
    // The code is sent as a string, which keeps the leading zero of "012345".
    EXPECT_EQ(requests[1]["body"], "{\"code\":\"012345\",\"email\":\"X@y.z \"}");
    for (const auto& request : requests) {
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(header_of(request, "content-type"), "application/json");
        // Signing in happens before there is a session token, so neither request may carry an
        // authorization header.
        EXPECT_FALSE(has_header(request, "authorization"));
    }
}

// The blank is trimmed first and then the slash, which leaves "/prefix" to be joined with
// "/api/auth/send-code" without a double slash. The reply does not matter here, just the path that
// was requested.
TEST_F(AuthClientTest, ABaseUrlWithAPathKeepsIt) {
    (void)send_code(make_auth_client(standin.base_url() + "/prefix/ "), "a@example.com");
    const auto requests = standin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/prefix/api/auth/send-code");
}

// A request that gets no reply and one that gets half a reply fail with different texts, and both
// name the full URL.
TEST_F(AuthClientTest, TransportFailuresAreNetworkErrors) {
    const std::string url = standin.base_url() + kSendCode;
    // The expected member is not read in this test: both rows must fail with the same send error,
    // which is built from the URL below.
    const ReplyCase cases[] = {
        {"the connection closes without a reply", {{"drop_connection", true}}, std::nullopt},
        {"the reply is slower than the time limit", {{"delay_ms", 3000}, {"status", 200}, {"raw_body", ""}}, std::nullopt},
    };
    // The scripted delay of 3000 ms is longer than both limits, 2 s and 500 ms, so the slow reply
    // cannot arrive in time.
    AuthClient impatient = make_auth_client(standin.base_url(), RequestLimits{std::chrono::seconds(2), std::chrono::milliseconds(500)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json script = c.script;
        script["path"] = kSendCode;
        standin.script(script);
        auto sent = send_code(impatient, "a@example.com");
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.message(), "ネットワークエラー: error sending request for url (" + url + ")");
    }
    // The status line does arrive this time, and the body breaks off. The result is the
    // body-reading error and not the decode error, although the part received is not valid JSON
    // either. The client with default limits is used, so the short limits play no part.
    standin.script({{"path", kSendCode}, {"status", 200}, {"raw_body", "{\"message\":"}, {"cut_body", true}});
    auto cut = send_code(client, "a@example.com");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.message(), "ネットワークエラー: error reading response body for url (" + url + ")");
}

TEST_F(AuthClientTest, TheStandInIssuesAndChecksCodes) {
    auto sent = send_code(client, "Someone@Example.com");
    ASSERT_TRUE(sent) << sent.message();
    EXPECT_EQ(sent->expires_in, 600u);
    const std::string code = standin.last_code("someone@example.com");
    EXPECT_EQ(code.size(), 6u);

    // The guess must differ from the issued code, so "111111" takes over in case the issued code
    // is itself "000000".
    auto wrong = verify_code(client, "someone@example.com", code == "000000" ? "111111" : "000000");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.message(), "認証エラー: 認証コードが正しくありません");

    // A mistyped code may be corrected: the issued one stays valid.
    auto verified = verify_code(client, "Someone@Example.com", code);
    ASSERT_TRUE(verified) << verified.message();
    EXPECT_EQ(verified->user.email, "someone@example.com");
    EXPECT_FALSE(verified->token.empty());

    // Without mail, the code reaches the developer on the stand-in's console.
    const std::string line = "standin: sign-in code for someone@example.com: " + code;
    std::vector<std::string> console;
    // Console output reaches the test separately from the HTTP reply, so it is polled: up to 200
    // tries with 10 ms pauses, about 2 s in all. The list starts empty, so at least one read takes
    // place.
    for (int tries = 0; tries < 200 && std::find(console.begin(), console.end(), line) == console.end(); ++tries) {
        usleep(10'000);
        console = standin.console_lines();
    }
    EXPECT_NE(std::find(console.begin(), console.end(), line), console.end());
}

}  // namespace
}  // namespace qv::account
