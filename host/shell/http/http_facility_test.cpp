/*
 * Drives HttpFacility end to end over real loopback connections: a test starts an in-process
 * server, issues commands through dispatch, and compares the replies with what the server sent or
 * saw. Client turns the reply callback into a future and follows the order the facility needs:
 * fetch gives a request id, fetch_send trades it for a head with a response id, and
 * fetch_read_body drains the body until an empty piece. The echo handler returns the request as
 * JSON, so checks rest on what went over the wire. MediaFolder supplies body files and collects
 * progress events, which arrive while the test thread is waiting or polling.
 */
#include "shell/http/http_facility.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "common/testing/scratch_folder.h"
#include "shell/http/loopback_server.h"

namespace qv::shell {
namespace {

using nlohmann::json;
using testing::LoopbackServer;
using testing::ServedRequest;
using testing::ServedResponse;
using testing::SilentServer;
using namespace std::chrono_literals;

// The `crc` argument continues an earlier checksum: crc_of(b, crc_of(a)) equals the checksum of a
// followed by b, and an empty span gives `crc` back unchanged. Tests use this to check a body made
// of several parts without joining them.
std::uint32_t crc_of(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    while (!bytes.empty()) {
        // zlib's crc32 takes its length as a uInt, which may be narrower than size_t, so the span
        // is fed in pieces of at most 1 GiB.
        const auto piece = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), piece));
        bytes = bytes.subspan(piece);
    }
    return crc;
}

// The same size and seed give the same bytes, so a test can rebuild the expected content instead
// of keeping a copy. The arithmetic is on unsigned 32-bit values, so it wraps by definition.
Bytes pattern_bytes(size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte alone comes round again after at most 256 steps.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// Echoes what arrived, as JSON.
ServedResponse echo(const ServedRequest& request) {
    json headers = json::object();
    // Assigning by name leaves one value per header, so a name that arrives twice shows its last
    // value. Tests that care about repeated headers count them in the response head instead.
    for (const auto& [name, value] : request.headers) headers[name] = value;
    // The body is reported by size and checksum rather than content, so the answer to a 100 MiB
    // upload is still a short JSON text.
    const json seen = {{"method", request.method},
                       {"path", request.path},
                       {"query", request.query},
                       {"headers", headers},
                       {"body_size", request.body.size()},
                       {"body_crc", crc_of(request.body)}};
    const std::string text = seen.dump();
    return {200, "", {{"Content-Type", "application/json"}}, Bytes(text.begin(), text.end())};
}

// Plays the page's part. It either owns its facility or borrows one, and the calls work the same
// way for both.
class Client {
public:
    // The patterns have to parse, since the result of from_patterns is dereferenced straight away.
    explicit Client(const std::vector<std::string>& patterns, HttpOptions options = {})
        : owned_(std::make_unique<HttpFacility>(*UrlScope::from_patterns(patterns), std::move(options))),
          facility_(*owned_) {}
    // The borrowed facility must outlive this client. Tests use this form when they also need to
    // call the facility directly, as for forget_page.
    explicit Client(HttpFacility& facility) : facility_(facility) {}

    std::future<IpcReply> call_async(const std::string& command, json args, std::vector<Bytes> blobs = {},
                                     EmitFn progress = {}) {
        // Promise and counter are held through shared pointers because the reply callback may run
        // on another thread after this function has returned, and both must still exist then.
        auto promise = std::make_shared<std::promise<IpcReply>>();
        auto answers = std::make_shared<std::atomic<int>>(0);
        auto future = promise->get_future();
        facility_.dispatch(
            command, IpcPayload{std::move(args), std::move(blobs), false, {}},
            [promise, answers](IpcReply reply) {
                // fetch_add returns the count before the increment, so the first reply sees 0 and
                // fulfils the promise. A second set_value would throw on the replying thread;
                // counting turns a double answer into a plain test failure.
                if (answers->fetch_add(1) == 0) {
                    promise->set_value(std::move(reply));
                } else {
                    ADD_FAILURE() << "answered twice";
                }
            },
            std::move(progress));
        return future;
    }

    IpcReply call(const std::string& command, json args, std::vector<Bytes> blobs = {}, EmitFn progress = {}) {
        return wait(call_async(command, std::move(args), std::move(blobs), std::move(progress)));
    }

    // Bounds the wait at 30 seconds, so a command that does not answer fails its test instead of
    // hanging the run. Giving up is possible because a future that comes from a promise does not
    // block when it is destroyed.
    static IpcReply wait(std::future<IpcReply> future) {
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return IpcReply::error("no answer");
        }
        return future.get();
    }

    // Prepares a request with fetch and returns its id; nothing goes to the server until
    // fetch_send. The body is optional so that a missing body and an empty one stay distinct.
    std::uint64_t open(const std::string& method, const std::string& url, HttpHeaders headers = {},
                       std::optional<Bytes> body = std::nullopt) {
        json args = {{"method", method}, {"url", url}, {"headers", headers}};
        std::vector<Bytes> blobs;
        if (body) {
            // Binary data travels beside the JSON: {"$bytes": 0} stands for the first entry of
            // `blobs`, so the index must match the order in which blobs are pushed.
            args["body"] = {{"$bytes", 0}};
            blobs.push_back(std::move(*body));
        }
        const json id = value(call("fetch", args, std::move(blobs)));
        // 0 means that no usable id came back; the facility's counter starts at 1. By then value()
        // has already recorded a failure if the reply was an error.
        return id.is_number_unsigned() ? id.get<std::uint64_t>() : 0;
    }

    // Blocks until the final response's head is in. An error reply is recorded as a failure and
    // comes back as null, which is why callers assert is_object() before indexing the head.
    json send(std::uint64_t request_id) { return value(call("fetch_send", {{"requestId", request_id}})); }

    // The whole body, read piece by piece; the largest piece goes to `largest`.
    Bytes read_all(std::uint64_t response_id, size_t* largest = nullptr) {
        Bytes body;
        for (;;) {
            IpcReply piece = call("fetch_read_body", {{"responseId", response_id}});
            if (piece.kind != IpcReply::Kind::bytes) {
                ADD_FAILURE() << "read failed: " << piece.json_text;
                // A failed read gives back what had arrived so far; the test is already marked as
                // failed, and the caller's own comparison then shows how far it got.
                return body;
            }
            // An empty piece is the end mark. The loop therefore relies on a read with nothing
            // buffered waiting for data rather than answering empty while the transfer still runs.
            if (piece.bytes.empty()) return body;
            if (largest) *largest = std::max(*largest, piece.bytes.size());
            body.insert(body.end(), piece.bytes.begin(), piece.bytes.end());
        }
    }

    static json value(const IpcReply& reply) {
        if (reply.kind != IpcReply::Kind::json) {
            ADD_FAILURE() << "expected a JSON answer, got " << reply.json_text;
            return nullptr;
        }
        return json::parse(reply.json_text);
    }

    // The error text itself travels as a JSON string, so it is parsed to drop the quotes and
    // escapes before comparison. A reply of another kind is recorded as a failure and yields an
    // empty string.
    static std::string error(const IpcReply& reply) {
        if (reply.kind != IpcReply::Kind::error) {
            ADD_FAILURE() << "expected an error, got " << reply.json_text;
            return {};
        }
        return json::parse(reply.json_text).get<std::string>();
    }

private:
    // Declared before facility_ because members are initialised in declaration order and the
    // owning constructor binds facility_ to *owned_. It stays null when the facility is borrowed.
    std::unique_ptr<HttpFacility> owned_;
    HttpFacility& facility_;
};

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The server sends its own reason phrase with each status, yet the head must carry the standard
// one for the code. 599 has no standard phrase, so an empty text is expected there.
TEST(HttpFacility, ReportsStatusStandardReasonHeadersAndBody) {
    LoopbackServer server([](const ServedRequest& request) {
        // The path carries the status to answer with: "/404" loses its slash and becomes 404.
        const int status = std::stoi(request.path.substr(1));
        // HTTP gives a 204 answer no body, so the handler leaves it empty for that status.
        return ServedResponse{status, "Custom Reason", {{"X-Multi", "one"}, {"X-Multi", "two"}},
                              status == 204 ? Bytes() : Bytes{'h', 'i'}};
    });
    Client client({"http://127.0.0.1:*/**"});
    const struct {
        int status;
        const char* text;
        const char* body;
    } cases[] = {
        {200, "OK", "hi"},
        {201, "Created", "hi"},
        {204, "No Content", ""},
        {404, "Not Found", "hi"},
        {429, "Too Many Requests", "hi"},
        {503, "Service Unavailable", "hi"},
        {599, "", "hi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string url = server.url("/" + std::to_string(c.status));
        const json head = client.send(client.open("GET", url));
        ASSERT_TRUE(head.is_object());
        EXPECT_EQ(head["status"], c.status);
        EXPECT_EQ(head["status_text"], c.text);
        EXPECT_EQ(head["url"], url);
        int multi = 0;
        // The comparison adds 1 for each pair named X-Multi. A count of 2 shows that repeated
        // headers arrive as separate pairs, neither merged nor overwritten.
        for (const auto& pair : head["headers"]) multi += pair[0] == "X-Multi";
        EXPECT_EQ(multi, 2);
        EXPECT_EQ(text_of(client.read_all(head["response_id"])), c.body);
    }
}

// Besides the plain cases, the table pins down two rewrites: "post" goes out as "POST", and the
// page's Content-Length of 5 gives way to the real length. That length is 3000 with the payload
// and 0 for a POST or PUT without a body.
TEST(HttpFacility, SendsMethodHeadersAndBodyAsGiven) {
    LoopbackServer server(echo);
    Client client({"http://127.0.0.1:*/**"});
    const Bytes payload = pattern_bytes(3000, 7);
    const struct {
        const char* method;
        std::optional<Bytes> body;
        const char* sent_method;
        const char* content_length;
    } cases[] = {
        {"post", payload, "POST", "3000"},
        {"PUT", payload, "PUT", "3000"},
        {"PATCH", payload, "PATCH", "3000"},
        {"POST", std::nullopt, "POST", "0"},
        {"PUT", std::nullopt, "PUT", "0"},
        {"DELETE", std::nullopt, "DELETE", ""},
        {"GET", std::nullopt, "GET", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const std::uint64_t id = client.open(c.method, server.url("/echo?a=1"),
                                             {{"X-Analysis-Session", "s-1"}, {"Content-Length", "5"}}, c.body);
        const json head = client.send(id);
        ASSERT_TRUE(head.is_object());
        const json seen = json::parse(text_of(client.read_all(head["response_id"])));
        EXPECT_EQ(seen["method"], c.sent_method);
        EXPECT_EQ(seen["query"], "a=1");
        EXPECT_EQ(seen["headers"].value("X-Analysis-Session", ""), "s-1");
        // For DELETE and GET without a body the header must be absent; value() then returns its
        // default, the empty string, which is what the table holds for them.
        EXPECT_EQ(seen["headers"].value("Content-Length", ""), c.content_length);
        // curl would otherwise label every body a form
        EXPECT_FALSE(seen["headers"].contains("Content-Type"));
        // libcurl can add "Expect: 100-continue" to an upload by itself and then pause for the
        // server's go-ahead, so its absence has to be checked on the wire.
        EXPECT_FALSE(seen["headers"].contains("Expect"));
        EXPECT_EQ(seen["body_size"], c.body ? c.body->size() : 0);
        if (c.body) {
            EXPECT_EQ(seen["body_crc"], crc_of(*c.body));
        }
    }
}

// The handler supplies 100 bytes, but an answer to HEAD has no body. The first read must report
// the end instead of waiting for bytes that do not come.
TEST(HttpFacility, HeadRequestHasNoBody) {
    LoopbackServer server([](const ServedRequest&) { return ServedResponse{200, "", {}, Bytes(100, 'x')}; });
    Client client({"http://127.0.0.1:*/**"});
    const json head = client.send(client.open("HEAD", server.url("/")));
    ASSERT_TRUE(head.is_object());
    EXPECT_EQ(head["status"], 200);
    EXPECT_TRUE(client.read_all(head["response_id"]).empty());
}

// Sends 100 MiB up and then 100 MiB down. The upload is judged by the size and checksum the server
// saw, the download by what the reads add up to.
TEST(HttpFacility, LargeBodiesTravelIntactBothWays) {
    constexpr size_t kSize = 100 * 1024 * 1024;
    const Bytes download = pattern_bytes(kSize, 3);
    LoopbackServer server([&](const ServedRequest& request) {
        if (request.method == "PUT") return echo(request);
        return ServedResponse{200, "", {}, download};
    });
    Client client({"http://127.0.0.1:*/**"});

    Bytes upload = pattern_bytes(kSize, 5);
    // The checksum has to be taken before the next line, which moves the buffer into the request
    // and leaves `upload` without its content.
    const std::uint32_t upload_crc = crc_of(upload);
    const json put = client.send(client.open("PUT", server.url("/upload"), {}, std::move(upload)));
    ASSERT_TRUE(put.is_object());
    const json seen = json::parse(text_of(client.read_all(put["response_id"])));
    EXPECT_EQ(seen["body_size"], kSize);
    EXPECT_EQ(seen["body_crc"], upload_crc);

    const json get = client.send(client.open("GET", server.url("/download")));
    ASSERT_TRUE(get.is_object());
    size_t largest = 0;
    const Bytes received = client.read_all(get["response_id"], &largest);
    EXPECT_EQ(received.size(), kSize);
    EXPECT_EQ(crc_of(received), crc_of(download));
    // handed out in pieces, never as one buffer of the whole body
    EXPECT_LE(largest, kBodyBufferLimit + 1024 * 1024);
}

// The table fixes the redirect rules: 301 and 303 turn a POST into a GET without its body, while
// 307 and 308 keep method and body. Authorization survives a redirect on the same server but is
// dropped on the way to another one. For "/307?away" that means a POST with 2 body bytes and no
// Authorization arrives at the other server.
TEST(HttpFacility, FollowsRedirectsLikeThePagesFetch) {
    LoopbackServer other(echo);
    std::string self_url;
    LoopbackServer server([&](const ServedRequest& request) {
        if (request.path == "/echo") return echo(request);
        // Points back at itself, so the chain ends only when the facility gives up counting hops.
        if (request.path == "/loop") return ServedResponse{302, "", {{"Location", "/loop"}}, {}};
        const int status = std::stoi(request.path.substr(1));
        // The second server listens on the same address at another port, which already makes it a
        // different origin.
        const std::string target = request.query == "away" ? other.url("/echo") : "/echo";
        return ServedResponse{status, "", {{"Location", target}}, Bytes{'r'}};
    });
    Client client({"http://127.0.0.1:*/**"});
    const struct {
        const char* path;
        const char* method;
        const char* sent_method;
        bool body_kept;
        bool authorization_kept;
    } cases[] = {
        {"/302", "GET", "GET", false, true},
        {"/303", "POST", "GET", false, true},
        {"/301", "POST", "GET", false, true},
        {"/307", "POST", "POST", true, true},
        {"/308", "PUT", "PUT", true, true},
        {"/307?away", "POST", "POST", true, false},
        {"/302?away", "GET", "GET", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const bool with_body = std::string_view(c.method) != "GET";
        const std::uint64_t id =
            client.open(c.method, server.url(c.path), {{"Authorization", "Bearer token"}, {"Content-Type", "text/plain"}},
                        with_body ? std::optional<Bytes>(Bytes{'a', 'b'}) : std::nullopt);
        const json head = client.send(id);
        ASSERT_TRUE(head.is_object());
        const bool away = std::string_view(c.path).ends_with("away");
        // The head reports the URL the answer finally came from, not the one that was asked for.
        EXPECT_EQ(head["url"], (away ? other : server).url("/echo"));
        const json seen = json::parse(text_of(client.read_all(head["response_id"])));
        EXPECT_EQ(seen["method"], c.sent_method);
        EXPECT_EQ(seen["body_size"], c.body_kept ? 2 : 0);
        EXPECT_EQ(seen["headers"].contains("Authorization"), c.authorization_kept);
    }

    // open() still succeeds for the loop, because a redirect can be discovered only once the
    // request is on the network; the error therefore belongs to fetch_send.
    const IpcReply looped = client.call("fetch_send", {{"requestId", client.open("GET", server.url("/loop"))}});
    EXPECT_EQ(Client::error(looped), "HTTP request failed: too many redirects");
}

TEST(HttpFacility, RefusesUrlsOutsideTheScopeBeforeAnythingLeaves) {
    LoopbackServer server(echo);
    Client client({server.url("/allowed/**")});
    for (const std::string& url : {server.url("/denied"), server.url("/allowed").replace(0, 4, "https"),
                                   "http://127.0.0.1:" + std::to_string(server.port()) + "@127.0.0.2:1/allowed/x"}) {
        // The refusal comes from fetch itself, so no request id is handed out and there is nothing
        // to send.
        const IpcReply refused = client.call("fetch", {{"method", "GET"}, {"url", url}, {"headers", json::array()}});
        EXPECT_EQ(Client::error(refused), "url not allowed on the configured scope: " + url);
    }
    EXPECT_EQ(server.requests(), 0);
    // The same client still reaches a URL inside the scope, which shows that the refusals above
    // depend on the URL and not on a scope that matches nothing.
    EXPECT_EQ(client.send(client.open("GET", server.url("/allowed/x")))["status"], 200);
}

TEST(HttpFacility, CancelEndsAWaitingSend) {
    LoopbackServer server([](const ServedRequest&) {
        ServedResponse never;
        never.mode = ServedResponse::Mode::hold;
        return never;
    });
    Client client({"http://127.0.0.1:*/**"});

    // before it was sent: nothing leaves
    const std::uint64_t unsent = client.open("GET", server.url("/"));
    EXPECT_EQ(client.call("fetch_cancel", {{"requestId", unsent}}).json_text, "null");
    // A request cancelled before sending stays known until fetch_send picks it up, so the answer
    // is "Request canceled" and not an unknown id.
    EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", unsent}})), "Request canceled");
    EXPECT_EQ(server.requests(), 0);

    // while the server keeps it waiting
    const std::uint64_t held = client.open("GET", server.url("/"));
    auto send = client.call_async("fetch_send", {{"requestId", held}});
    while (server.requests() == 0) std::this_thread::sleep_for(5ms);
    // The loop above has waited until the request reached the server, so the cancel that follows
    // hits a transfer on the network. The timeout here confirms that the send had not been
    // answered yet.
    EXPECT_EQ(send.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(client.call("fetch_cancel", {{"requestId", held}}).json_text, "null");
    EXPECT_EQ(Client::error(Client::wait(std::move(send))), "Request canceled");
    // already over: cancelling again changes nothing
    EXPECT_EQ(client.call("fetch_cancel", {{"requestId", held}}).json_text, "null");
}

TEST(HttpFacility, AHeldRequestDoesNotHoldUpOthers) {
    LoopbackServer server([](const ServedRequest& request) {
        ServedResponse response{200, "", {}, Bytes{'o', 'k'}};
        if (request.path == "/slow") response.mode = ServedResponse::Mode::hold;
        return response;
    });
    Client client({"http://127.0.0.1:*/**"});
    const std::uint64_t slow = client.open("GET", server.url("/slow"));
    auto slow_send = client.call_async("fetch_send", {{"requestId", slow}});
    for (int i = 0; i < 4; ++i) {
        const json head = client.send(client.open("GET", server.url("/fast")));
        ASSERT_TRUE(head.is_object());
        EXPECT_EQ(text_of(client.read_all(head["response_id"])), "ok");
    }
    // A zero wait only polls. The slow send is still open after four complete exchanges, so those
    // ran beside it and not after it.
    EXPECT_EQ(slow_send.wait_for(0ms), std::future_status::timeout);
    client.call("fetch_cancel", {{"requestId", slow}});
    EXPECT_EQ(Client::error(Client::wait(std::move(slow_send))), "Request canceled");
}

// Cancelling must wake a read that is already waiting, and must also forget the response.
TEST(HttpFacility, CancellingTheBodyEndsAPendingRead) {
    LoopbackServer server([](const ServedRequest&) {
        return ServedResponse{200, "", {}, Bytes(64 * 1024, 'x'), ServedResponse::Mode::stall_after_body};
    });
    Client client({"http://127.0.0.1:*/**"});
    const json head = client.send(client.open("GET", server.url("/")));
    ASSERT_TRUE(head.is_object());
    const std::uint64_t response_id = head["response_id"];

    size_t received = 0;
    // The 64 KiB are drained first so that nothing is left in the buffer. Otherwise the read below
    // could answer with leftover bytes and would not be waiting when the cancel comes.
    while (received < 64 * 1024) {
        const IpcReply piece = client.call("fetch_read_body", {{"responseId", response_id}});
        ASSERT_EQ(piece.kind, IpcReply::Kind::bytes);
        ASSERT_FALSE(piece.bytes.empty());
        received += piece.bytes.size();
    }
    auto pending = client.call_async("fetch_read_body", {{"responseId", response_id}});
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(client.call("fetch_cancel_body", {{"responseId", response_id}}).json_text, "null");
    EXPECT_EQ(Client::error(Client::wait(std::move(pending))), "Request canceled");
    // The cancelled response has left the facility's table, so a later read finds no such id,
    // while the read that was already waiting got the cancellation.
    EXPECT_EQ(Client::error(client.call("fetch_read_body", {{"responseId", response_id}})),
              "unknown HTTP response " + std::to_string(response_id));
}

TEST(HttpFacility, ALostConnectionIsAnErrorNotAnEnd) {
    LoopbackServer server([](const ServedRequest&) {
        return ServedResponse{200, "", {}, Bytes(1000, 'x'), ServedResponse::Mode::drop_after_body};
    });
    Client client({"http://127.0.0.1:*/**"});
    const json head = client.send(client.open("GET", server.url("/")));
    ASSERT_TRUE(head.is_object());
    // How many pieces arrive before the loss is noticed is a matter of timing, so non-empty pieces
    // are accepted until the error comes. An empty piece fails the test, because to the page it
    // would mean a complete body.
    for (;;) {
        const IpcReply piece = client.call("fetch_read_body", {{"responseId", head["response_id"]}});
        ASSERT_NE(piece.kind, IpcReply::Kind::json);
        if (piece.kind == IpcReply::Kind::error) {
            EXPECT_TRUE(Client::error(piece).starts_with("HTTP request failed: ")) << piece.json_text;
            break;
        }
        ASSERT_FALSE(piece.bytes.empty()) << "the body was reported complete";
    }
}

TEST(HttpFacility, ATransportFailureRejectsTheSend) {
    std::string url;
    {
        // The server lives only for this block. Its port is closed again when the URL is used, so
        // the connection attempt fails.
        LoopbackServer gone(echo);
        url = gone.url("/");
    }
    Client client({"http://127.0.0.1:*/**"});
    const std::string message = Client::error(client.call("fetch_send", {{"requestId", client.open("GET", url)}}));
    EXPECT_TRUE(message.starts_with("HTTP request failed: ")) << message;
}

// Arguments are checked before any lookup: 1.5, -1, a missing id and the text "1" are refused for
// their form, while the well-formed 999 is refused as unknown. The id in `sent` is unknown as
// well, since a request leaves the table once its head is in.
TEST(HttpFacility, AnswersMisuseWithClearErrors) {
    LoopbackServer server(echo);
    Client client({"http://127.0.0.1:*/**"});
    const std::uint64_t sent = client.open("GET", server.url("/"));
    const json head = client.send(sent);
    const struct {
        const char* command;
        json args;
        std::string message;
    } cases[] = {
        {"fetch_everything", json::object(), "unknown HTTP command: fetch_everything"},
        {"fetch_send", {{"requestId", 1.5}}, "invalid arguments for http fetch_send: requestId must be a whole number"},
        {"fetch_send", {{"requestId", -1}}, "invalid arguments for http fetch_send: requestId must be a whole number"},
        {"fetch_send", json::object(), "invalid arguments for http fetch_send: requestId must be a whole number"},
        {"fetch_send", {{"requestId", 999}}, "unknown HTTP request 999"},
        {"fetch_send", {{"requestId", sent}}, "unknown HTTP request " + std::to_string(sent)},
        {"fetch_read_body", {{"responseId", 999}}, "unknown HTTP response 999"},
        {"fetch_cancel_body", {{"responseId", "1"}},
         "invalid arguments for http fetch_cancel_body: responseId must be a whole number"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Client::error(client.call(c.command, c.args)), c.message) << c.command << " " << c.args.dump();
    }

    const std::uint64_t twice = client.open("GET", server.url("/"));
    auto first = client.call_async("fetch_send", {{"requestId", twice}});
    // Two answers are acceptable because this call races the first send. While that one waits for
    // its head, the request is still in the table and marked as sent; once the head is in, the
    // entry is gone and the id is unknown.
    const std::string second = Client::error(client.call("fetch_send", {{"requestId", twice}}));
    EXPECT_TRUE(second == "HTTP request " + std::to_string(twice) + " was already sent" ||
                second == "unknown HTTP request " + std::to_string(twice))
        << second;
    // Whichever error the second send got, it must not disturb the first one.
    EXPECT_EQ(Client::value(Client::wait(std::move(first)))["status"], 200);
}

// The scope applies to redirect targets too. It allows just the /302 URL, so the hop to /echo on
// the same server is refused, and the message names the target rather than the URL first asked
// for.
TEST(HttpFacility, RefusesARedirectOutOfTheScope) {
    LoopbackServer server([](const ServedRequest& request) {
        if (request.path == "/echo") return echo(request);
        return ServedResponse{302, "", {{"Location", "/echo"}}, {}};
    });
    Client client({server.url("/302")});
    const IpcReply refused = client.call("fetch_send", {{"requestId", client.open("GET", server.url("/302"))}});
    EXPECT_EQ(Client::error(refused), "url not allowed on the configured scope: " + server.url("/echo"));
}

// A media folder holding one file of pattern bytes, and the progress
// events a request sending it reports.
class MediaFolder {
public:
    explicit MediaFolder(size_t size) : content_(pattern_bytes(size, 7)) {
        std::filesystem::create_directories(root_);
        qv::testing::write_file(video(), std::string(content_.begin(), content_.end()));
        // Lies beside the media folder, not in it. The file really exists, so a refusal to send it
        // comes from its place and not from a failed open.
        qv::testing::write_file(scratch_ / "secret.txt", "not for the network");
    }

    HttpOptions options(std::chrono::milliseconds stall_limit = kDefaultStallLimit) const {
        // The media folder's own opener is the media subsystem's; this one
        // tells inside from outside by the name alone.
        const auto open = [root = root_.string() + "/"](const std::string& path) {
            // `root` ends in a slash so that only paths below the folder match:
            // ".../media/light_video.mp4" passes, while a sibling such as ".../media2/a" does not.
            // The lambda holds its own copy of the text and does not refer back to this object.
            if (path.starts_with(root)) return open_regular_file(path);
            OpenedFile refused;
            refused.error = kOutsideFolder;
            return refused;
        };
        // Leaves unsent_limit at its default, kUnsentRequestLimit; a test that needs another value
        // sets it on the returned options.
        return HttpOptions{open, stall_limit};
    }
    std::string video() const { return (root_ / "light_video.mp4").string(); }
    std::string outside() const { return (scratch_ / "secret.txt").string(); }
    const Bytes& content() const { return content_; }

    // The sink keeps a pointer to this object, so the folder must outlive the requests that report
    // to it. Tests declare it before the Client, whose facility is then destroyed first and waits
    // for its threads.
    EmitFn progress_sink() {
        return [this](const json& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    // Returns a copy made under the lock, so a test can walk the events while a transfer may still
    // be adding more.
    std::vector<json> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    // Must stay ahead of root_, whose initialiser builds a path from it.
    qv::testing::ScratchFolder scratch_;
    std::filesystem::path root_ = scratch_ / "media";
    Bytes content_;
    std::mutex mutex_;
    std::vector<json> events_;
};

// The nested braces give bodyParts an array with one object: {"path", path} is a pair, braces
// around it make an object, and braces around that make the array. With one level fewer it would
// be a bare object.
json file_request(const std::string& method, const std::string& url, const std::string& path) {
    return {{"method", method}, {"url", url}, {"headers", json::array()}, {"bodyParts", {{{"path", path}}}}};
}

TEST(HttpFacility, SendsABodyFromAMediaFileWithItsProgress) {
    LoopbackServer server(echo);
    // The extra 3 bytes keep the size off any round block boundary, so the last piece read from
    // the file is a partial one.
    MediaFolder media(5 * 1024 * 1024 + 3);
    Client client({"http://127.0.0.1:*/**"}, media.options());
    const size_t size = media.content().size();
    EXPECT_EQ(Client::value(client.call("body_file_size", {{"path", media.video()}})), size);

    // a form: the page's bytes around the file, in turn
    json args = file_request("PUT", server.url("/upload"), media.video());
    // Replaces the single part from file_request. The order of the entries is the order on the
    // wire: first blob, file, second blob.
    args["bodyParts"] = {{{"$bytes", 0}}, {{"path", media.video()}}, {{"$bytes", 1}}};
    // The page's Content-Length must not win here either; taken literally, it would cut a body of
    // size + 3 bytes to 5.
    args["headers"] = json::array({json::array({"Content-Length", "5"})});
    const json id = Client::value(client.call("fetch", args, {Bytes{'<', '<'}, Bytes{'>'}}, media.progress_sink()));
    const json head = client.send(id.get<std::uint64_t>());
    ASSERT_TRUE(head.is_object());
    const json seen = json::parse(text_of(client.read_all(head["response_id"])));
    EXPECT_EQ(seen["method"], "PUT");
    EXPECT_EQ(seen["body_size"], size + 3);
    const Bytes head_part{'<', '<'}, tail_part{'>'};
    // Read from the inside out: the checksum starts with the leading bytes, continues over the
    // file and ends with the trailing byte. That equals the checksum of the three joined in this
    // order.
    EXPECT_EQ(seen["body_crc"], crc_of(tail_part, crc_of(media.content(), crc_of(head_part))));

    const std::vector<json> events = media.events();
    ASSERT_FALSE(events.empty());
    std::uint64_t last = 0;
    for (const json& event : events) {
        EXPECT_EQ(event["total"], size + 3);
        // With `last` starting at 0, this also rules out an event that reports nothing sent. Each
        // event has to show more than the one before.
        EXPECT_GT(event["sent"].get<std::uint64_t>(), last) << "progress went backwards or repeated";
        last = event["sent"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, size + 3) << "the last event says the whole body went out";
}

// The refusal already comes from fetch, and body_file_size gives the same reason, so a page can
// ask beforehand. A client without open_media_file refuses even the file inside the folder.
TEST(HttpFacility, RefusesABodyFileOutsideTheMediaFolderBeforeAnythingLeaves) {
    LoopbackServer server(echo);
    MediaFolder media(16);
    Client client({"http://127.0.0.1:*/**"}, media.options());
    Client without_files({"http://127.0.0.1:*/**"});
    const std::string refused = "invalid request: the body file is not in the app's media folder: " + media.outside();
    EXPECT_EQ(Client::error(client.call("fetch", file_request("PUT", server.url("/"), media.outside()))), refused);
    EXPECT_EQ(Client::error(client.call("body_file_size", {{"path", media.outside()}})), refused);
    EXPECT_EQ(Client::error(without_files.call("fetch", file_request("PUT", server.url("/"), media.video()))),
              "invalid request: this request cannot send files");
    EXPECT_EQ(server.requests(), 0);
}

TEST(HttpFacility, CancelEndsAnUploadMidway) {
    SilentServer server;
    // 64 MiB is meant to be far more than the socket buffers take, so the upload gets stuck
    // partway when the peer does not read.
    MediaFolder media(64 * 1024 * 1024);
    Client client({"http://127.0.0.1:*/**"}, media.options());
    const json id = Client::value(
        client.call("fetch", file_request("PUT", server.url("/"), media.video()), {}, media.progress_sink()));
    auto send = client.call_async("fetch_send", {{"requestId", id}});
    // under way: some of the body has gone out, the peer takes no more
    while (media.events().empty()) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(send.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(client.call("fetch_cancel", {{"requestId", id}}).json_text, "null");
    EXPECT_EQ(Client::error(Client::wait(std::move(send))), "Request canceled");
    // The last progress event must fall short of the whole file; otherwise the cancel would have
    // come after the upload and not during it.
    EXPECT_LT(media.events().back()["sent"].get<std::uint64_t>(), media.content().size());
}

// Covers the three places where a transfer can stop moving: while the body goes out, while the
// head is awaited, and after the head. The first has its own message, the other two share one.
TEST(HttpFacility, ARequestThatMovesNoByteForTheStallLimitFails) {
    MediaFolder media(64 * 1024 * 1024);
    Client client({"http://127.0.0.1:*/**"}, media.options(300ms));

    SilentServer silent;
    const json stalled = Client::value(client.call("fetch", file_request("PUT", silent.url("/"), media.video())));
    EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", stalled}})),
              "HTTP request failed: the request body stalled: no data went out for 300 ms");

    const std::string answer_stalled = "HTTP request failed: the answer stalled: no data came back for 300 ms";
    // the body is in, and no answer comes
    LoopbackServer holding([](const ServedRequest&) {
        ServedResponse later;
        later.mode = ServedResponse::Mode::hold;
        return later;
    });
    // This request leaves out the headers field, which fetch accepts as having none.
    const json held = Client::value(client.call("fetch", {{"method", "POST"}, {"url", holding.url("/")},
                                                          {"body", {{"$bytes", 0}}}}, {Bytes(1000, 'x')}));
    EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", held}})), answer_stalled);

    // the head comes, then nothing
    LoopbackServer head_only([](const ServedRequest&) {
        return ServedResponse{200, "", {}, {}, ServedResponse::Mode::stall_after_body};
    });
    const json head = client.send(client.open("GET", head_only.url("/")));
    ASSERT_TRUE(head.is_object());
    // The send has already succeeded with the head, so the stall has to surface in the read.
    EXPECT_EQ(Client::error(client.call("fetch_read_body", {{"responseId", head["response_id"]}})), answer_stalled);
}

// answerWaitMs stretches just the wait for the head. Before the head it lets an answer take longer
// than the stall limit; after the head the stall limit of 300 ms applies again.
TEST(HttpFacility, AnAnswerMayTakeTheWaitItsRequestAllowsBeforeItsHead) {
    MediaFolder media(16);
    Client client({"http://127.0.0.1:*/**"}, media.options(300ms));
    const std::string answer_stalled = "HTTP request failed: the answer stalled: no data came back for 300 ms";
    // Thinks for several stall limits, then answers whole.
    LoopbackServer thinking([](const ServedRequest&) {
        // 2500 ms is more than eight times the 300 ms stall limit but well below the 10000 ms some
        // requests allow, so the same server gives a success or a stall depending on the request.
        std::this_thread::sleep_for(2500ms);
        return ServedResponse{200, "", {}, Bytes{'o', 'k'}};
    });
    LoopbackServer head_only([](const ServedRequest&) {
        return ServedResponse{200, "", {}, {}, ServedResponse::Mode::stall_after_body};
    });
    const auto post = [](const std::string& url, const json& answer_wait) {
        json args = {{"method", "POST"}, {"url", url}, {"body", {{"$bytes", 0}}}};
        // Passing null leaves the key out altogether, which gives the request the plain stall
        // limit.
        if (!answer_wait.is_null()) args["answerWaitMs"] = answer_wait;
        return args;
    };

    const json waited = Client::value(client.call("fetch", post(thinking.url("/"), 10000), {Bytes(100, 'x')}));
    const json head = client.send(waited.get<std::uint64_t>());
    ASSERT_TRUE(head.is_object());
    EXPECT_EQ(client.read_all(head["response_id"]), (Bytes{'o', 'k'}));

    // A wait past the longest one is the longest, not an overflow that ends
    // the call at once.
    const json huge = Client::value(client.call("fetch", post(thinking.url("/"), 1e13), {Bytes(100, 'x')}));
    // 1e13 ms is about 317 years. In nanoseconds it would be 1e19, beyond the roughly 9.2e18 a
    // signed 64-bit count can hold, so the wait has to be capped before it is converted to such a
    // unit. It is also written as a floating-point number, which counts as whole as long as it has
    // no fraction.
    const json huge_head = client.send(huge.get<std::uint64_t>());
    ASSERT_TRUE(huge_head.is_object()) << huge_head.dump();
    EXPECT_EQ(client.read_all(huge_head["response_id"]), (Bytes{'o', 'k'}));

    const json unwaited = Client::value(client.call("fetch", post(thinking.url("/"), nullptr), {Bytes(100, 'x')}));
    EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", unwaited}})), answer_stalled);

    // Once the head is in, the body has the stall limit again.
    const json held = Client::value(client.call("fetch", post(head_only.url("/"), 10000), {Bytes(100, 'x')}));
    const json held_head = client.send(held.get<std::uint64_t>());
    ASSERT_TRUE(held_head.is_object());
    // The message names 300 ms, not 10000 ms, which shows that the longer wait ended with the
    // head.
    EXPECT_EQ(Client::error(client.call("fetch_read_body", {{"responseId", held_head["response_id"]}})),
              answer_stalled);

    // These are refused by fetch, before anything is sent. The text "600000" fails as well: digits
    // in a string are not converted.
    for (const json& bad : {json(-1), json(1.5), json("600000")}) {
        EXPECT_EQ(Client::error(client.call("fetch", post(head_only.url("/"), bad), {Bytes(1, 'x')})),
                  "invalid request: answerWaitMs must be a whole number of milliseconds")
            << bad.dump();
    }
}

TEST(HttpFacility, ASlowAnswerThatKeepsSendingIsNeverCut) {
    // In all three times the limit, but never a gap near it.
    const Bytes body = pattern_bytes(30, 3);
    LoopbackServer trickling([&](const ServedRequest&) {
        ServedResponse slow{200, "", {}, body, ServedResponse::Mode::trickle};
        // 30 bytes at gaps of 200 ms take about 6 s against a limit of 2 s, while a single gap is
        // a tenth of it. The stall clock must therefore restart with each arrival and not measure
        // the whole transfer.
        slow.trickle_gap = 200ms;
        return slow;
    });
    MediaFolder media(16);
    Client client({"http://127.0.0.1:*/**"}, media.options(2s));
    const json head = client.send(client.open("GET", trickling.url("/")));
    ASSERT_TRUE(head.is_object());
    EXPECT_EQ(client.read_all(head["response_id"]), body);
}

TEST(HttpFacility, WaitingForThePageToReadIsNoStall) {
    // More than twice the buffer limit, so the transfer cannot finish into the buffer and has to
    // pause until the page reads.
    const Bytes body = pattern_bytes(2 * kBodyBufferLimit + 4096, 5);
    LoopbackServer server([&](const ServedRequest&) { return ServedResponse{200, "", {}, body}; });
    MediaFolder media(16);
    // A limit a busy machine's scheduling gaps stay well inside while the
    // server fills the buffer; the wait below is three times as long.
    constexpr auto stall_limit = 3s;
    Client client({"http://127.0.0.1:*/**"}, media.options(stall_limit));
    const json head = client.send(client.open("GET", server.url("/")));
    ASSERT_TRUE(head.is_object());
    // The buffer fills and the transfer waits, far longer than the limit.
    std::this_thread::sleep_for(3 * stall_limit);
    // The reads must free the paused transfer and deliver the rest in order; the checksum would
    // show a gap or a repeat at the point where it paused.
    EXPECT_EQ(crc_of(client.read_all(head["response_id"])), crc_of(body));
}

// How many of this process's descriptors have `path` open.
size_t descriptors_of(const std::string& path) {
    size_t count = 0;
    std::error_code ec;
    // On Linux /proc/self/fd holds one symbolic link for each open descriptor. One that closes
    // between the listing and read_symlink gives an empty path through `ec` and is simply not
    // counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (std::filesystem::read_symlink(entry.path(), ec) == path) ++count;
    }
    return count;
}

// Waits until no descriptor has `path` open; false if that never comes.
bool all_closed(const std::string& path) {
    // Polls for at most 3000 times 10 ms, about 30 seconds, and stops as soon as the count is
    // zero.
    for (int i = 0; i < 3000 && descriptors_of(path) > 0; ++i) std::this_thread::sleep_for(10ms);
    return descriptors_of(path) == 0;
}

// A prepared request keeps its body file open, so a dropped one must be let go. The first case
// leaves that to the 3 s limit. The second keeps the one-minute limit, longer than the 30 seconds
// all_closed waits, so the files can close in time only through forget_page.
TEST(HttpFacility, UnsentRequestsReleaseTheirBodyFiles) {
    constexpr size_t kRequests = 300;
    LoopbackServer held([](const ServedRequest&) {
        ServedResponse later;
        later.mode = ServedResponse::Mode::hold;
        return later;
    });
    LoopbackServer unread([](const ServedRequest&) {
        return ServedResponse{200, "", {}, Bytes(1000, 'x'), ServedResponse::Mode::stall_after_body};
    });

    const struct {
        const char* what;
        std::chrono::milliseconds unsent_limit;
        bool reload;
    } cases[] = {
        {"left unsent past the limit", 3s, false},
        {"the page reloaded", kUnsentRequestLimit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MediaFolder media(4096);
        HttpOptions options = media.options();
        options.unsent_limit = c.unsent_limit;
        // Built here and lent to the client because the test calls forget_page on it. It is
        // declared after `media`, so it is gone before the folder is.
        HttpFacility facility(*UrlScope::from_patterns({"http://127.0.0.1:*/**"}), options);
        Client client(facility);
        std::vector<std::uint64_t> ids;
        for (size_t i = 0; i < kRequests; ++i) {
            ids.push_back(Client::value(client.call("fetch", file_request("PUT", held.url("/"), media.video()))));
        }
        // fetch opens the file right away, one descriptor per request. In the first case the 300
        // calls have to finish within the 3 s limit, or the earliest requests would already be
        // released here.
        EXPECT_EQ(descriptors_of(media.video()), kRequests);
        if (!c.reload) {
            EXPECT_TRUE(all_closed(media.video())) << descriptors_of(media.video()) << " still open";
            // A request past its limit is forgotten outright, so its id is unknown and not
            // reported as cancelled.
            EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", ids[0]}})),
                      "unknown HTTP request " + std::to_string(ids[0]));
            continue;
        }
        // on the network, and answered with a body nobody reads
        auto waiting = client.call_async("fetch_send", {{"requestId", ids[0]}});
        const json head = client.send(client.open("GET", unread.url("/")));
        ASSERT_TRUE(head.is_object());
        // One call has to deal with three states: the send that is waiting gets an answer, the 299
        // unsent requests disappear, and the response nobody reads is dropped.
        facility.forget_page();
        EXPECT_EQ(Client::error(Client::wait(std::move(waiting))), "Request canceled");
        EXPECT_TRUE(all_closed(media.video())) << descriptors_of(media.video()) << " still open";
        EXPECT_EQ(Client::error(client.call("fetch_send", {{"requestId", ids[1]}})),
                  "unknown HTTP request " + std::to_string(ids[1]));
        // The head had arrived before the reload, so this id was valid until then; a body left
        // unread does not survive the page.
        EXPECT_EQ(Client::error(client.call("fetch_read_body", {{"responseId", head["response_id"]}})),
                  "unknown HTTP response " + head["response_id"].dump());
    }
}

}  // namespace
}  // namespace qv::shell
