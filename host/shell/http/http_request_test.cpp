/*
 * Checks read_fetch_request from the outside: what it normalises, how it clamps the answer wait,
 * and the exact text of its refusals. Each test builds JSON arguments and a blob list, and shares
 * one scope. No opener for files is passed, and nothing is sent over a network.
 */
#include "shell/http/http_request.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv::shell {
namespace {

using nlohmann::json;

// Covers one host over https. The same host over http falls outside it, which one of the refusal
// cases relies on. The result is dereferenced unchecked, so the pattern must be a valid one.
UrlScope scope() { return *UrlScope::from_patterns({"https://api.example.com/**"}); }

TEST(ReadFetchRequest, ReadsMethodHeadersAndBody) {
    std::vector<Bytes> blobs = {Bytes{1, 2, 3}};
    // json::array is spelt out because nlohmann/json turns a plain brace list of pairs that start
    // with a string into an object, and read_headers refuses an object.
    const json args = {
        {"method", "put"},
        {"url", "https://api.example.com/upload?id=1"},
        {"headers", json::array({json::array({"X-Goog-Upload-Offset", " 0 "}),
                                 json::array({"Content-Length", "999"}),
                                 json::array({"X-Empty", ""})})},
        {"body", {{"$bytes", 0}}},
    };
    auto request = read_fetch_request(args, blobs, scope());
    ASSERT_TRUE(request.ok()) << request.message();
    EXPECT_EQ(request->method, "PUT");
    EXPECT_EQ(request->url.href, "https://api.example.com/upload?id=1");
    // a stated length could disagree with the body, so the body's own is sent
    EXPECT_EQ(request->headers, (HttpHeaders{{"X-Goog-Upload-Offset", "0"}, {"X-Empty", ""}}));
    ASSERT_TRUE(request->body);
    // Index 0 in "$bytes" picked the first and only blob.
    EXPECT_EQ(request->body->to_bytes().value(), (Bytes{1, 2, 3}));
    EXPECT_TRUE(blobs[0].empty());  // moved, not copied
}

// Any whole count is a wait; past the longest, the longest. Nothing
// overflows on the way to the clock's own unit.
TEST(ReadFetchRequest, AnswerWaitsAtTheExtremes) {
    using std::chrono::milliseconds;
    // The types matter as much as the sizes: signed, unsigned and floating values each take their
    // own branch in read_answer_wait. 9223372036855 ms is the first whole count that no longer
    // fits in 64 bits as nanoseconds (9223372036855000000 against a maximum of
    // 9223372036854775807), so it shows that the clamp comes before any conversion.
    const std::pair<json, milliseconds> cases[] = {
        {json(nullptr), milliseconds(0)},
        {json(0), milliseconds(0)},
        {json(600000), milliseconds(600000)},
        {json(600000.0), milliseconds(600000)},
        {json(9'223'372'036'855), kLongestAnswerWait},
        {json(1e13), kLongestAnswerWait},
        {json(std::numeric_limits<std::int64_t>::max()), kLongestAnswerWait},
        {json(std::numeric_limits<std::uint64_t>::max()), kLongestAnswerWait},
        {json(1e300), kLongestAnswerWait},
    };
    for (const auto& [wait, expected] : cases) {
        std::vector<Bytes> blobs;
        json args = {{"method", "GET"}, {"url", "https://api.example.com/"}};
        // The null case leaves the member out, so it tests an absent wait rather than an explicit
        // null.
        if (!wait.is_null()) args["answerWaitMs"] = wait;
        auto request = read_fetch_request(args, blobs, scope());
        ASSERT_TRUE(request.ok()) << wait.dump() << ": " << request.message();
        EXPECT_EQ(request->answer_wait, expected) << wait.dump();
        // What the transfer compares it with, in the steady clock's unit.
        EXPECT_GT(std::chrono::duration_cast<std::chrono::steady_clock::duration>(request->answer_wait).count(), -1);
    }
    // -1 fails the sign test for integers, -1e13 the one for floats, and 1.5 the test for a whole
    // number. The string and the boolean are not numbers to nlohmann/json, so they match no
    // branch.
    for (const json& bad : {json(-1), json(-1e13), json(1.5), json("600000"), json(true)}) {
        std::vector<Bytes> blobs;
        auto request = read_fetch_request({{"method", "GET"}, {"url", "https://api.example.com/"}, {"answerWaitMs", bad}},
                                          blobs, scope());
        EXPECT_FALSE(request.ok()) << bad.dump();
    }
}

// "patch" is a valid token and in neither list of read_method, so it comes back unchanged. With no
// body given, the pointer must be null.
TEST(ReadFetchRequest, KeepsMethodsOutsideTheStandardSetAsGiven) {
    std::vector<Bytes> blobs;
    auto request = read_fetch_request({{"method", "patch"}, {"url", "https://api.example.com/"}}, blobs, scope());
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->method, "patch");
    EXPECT_FALSE(request->body);
}

// The message is the complete text, compared for equality, so rewording an error in the reader
// means changing it here too.
struct BadCase {
    json args;
    const char* message;
};

TEST(ReadFetchRequest, RefusesWhatCouldChangeTheRequest) {
    // Most entries have a single fault, so the message shows which check fired. The "G T" entry
    // has two on purpose: its URL is out of scope as well, and the scope's message must win.
    const BadCase cases[] = {
        {{{"method", "GET"}, {"url", "https://evil.example.com/"}}, "url not allowed on the configured scope: https://evil.example.com/"},
        // the scope is checked before anything else
        {{{"method", "G T"}, {"url", "http://api.example.com/"}}, "url not allowed on the configured scope: http://api.example.com/"},
        {{{"method", "GET"}, {"url", "not a url"}}, "url not allowed on the configured scope: not a url"},
        {{{"method", "GET"}}, "invalid request: url must be a string"},
        {{{"method", "GET /x HTTP/1.1\r\nHost: evil"}, {"url", "https://api.example.com/"}},
         "invalid request: \"GET /x HTTP/1.1\r\nHost: evil\" is not a valid HTTP method"},
        {{{"method", "connect"}, {"url", "https://api.example.com/"}}, "invalid request: the method connect is not allowed"},
        {{{"url", "https://api.example.com/"}, {"headers", json::array({json::array({"X-A", "1\r\nX-B: 2"})})}},
         "invalid request: the value of header X-A contains a line break"},
        {{{"url", "https://api.example.com/"}, {"headers", json::array({json::array({"X A", "1"})})}},
         "invalid request: \"X A\" is not a valid header name"},
        {{{"url", "https://api.example.com/"}, {"headers", {{"X-A", "1"}}}},
         "invalid request: headers must be a list of [name, value] pairs"},
        {{{"url", "https://api.example.com/"}, {"body", {{"$bytes", 3}}}}, "invalid request: body must be a byte buffer"},
        {{{"url", "https://api.example.com/"}, {"body", "text"}}, "invalid request: body must be a byte buffer"},
        {{{"method", "GET"}, {"url", "https://api.example.com/"}, {"body", {{"$bytes", 0}}}},
         "invalid request: a GET request cannot have a body"},
    };
    for (const BadCase& c : cases) {
        // One blob, made anew for each case because reading a body moves it out. Index 3 is
        // therefore out of range, while index 0 resolves, so the GET entry gets as far as the
        // check on method and body.
        std::vector<Bytes> blobs = {Bytes{1}};
        auto request = read_fetch_request(c.args, blobs, scope());
        // An assertion rather than an expectation, since message() below is meant for a failed
        // result.
        ASSERT_FALSE(request.ok()) << c.args.dump();
        EXPECT_EQ(request.message(), c.message);
    }
}

}  // namespace
}  // namespace qv::shell
