// A local HTTP server on 127.0.0.1 and a free port, run on a thread of its
// own, for the facility's tests and benchmark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "common/bytes.h"
#include "shell/http/http_request.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _SoupServer SoupServer;

namespace qv::shell::testing {

struct ServedRequest {
    std::string method;
    std::string path;
    std::string query;
    HttpHeaders headers;
    std::span<const std::uint8_t> body;  // valid during the handler only

    // The value of the first header of that name, or "" when there is none.
    std::string header(std::string_view name) const;
};

struct ServedResponse {
    enum class Mode {
        complete,          // the whole response
        hold,              // nothing at all, until the server stops
        // The next two promise more than the body, send the body and then
        stall_after_body,  // stay silent
        drop_after_body,   // close the connection
        trickle,           // the head, then the body one byte every trickle_gap
    };
    int status = 200;
    std::string reason;  // empty: the server's own phrase
    HttpHeaders headers;
    Bytes body;
    Mode mode = Mode::complete;
    std::chrono::milliseconds trickle_gap{0};
};

class LoopbackServer {
public:
    // The handler runs on the server's thread, one request at a time.
    using Handler = std::function<ServedResponse(const ServedRequest&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path) const;
    // Requests that reached the handler.
    int requests() const { return requests_.load(); }

private:
    static void on_request(SoupServer* server, void* message, const char* path, void* query, void* self);
    void serve();

    Handler handler_;
    std::atomic<int> requests_{0};
    std::uint16_t port_ = 0;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// A listener on 127.0.0.1 that takes connections and never reads from
// them nor answers: a peer whose link has died under a request.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(std::string_view path) const;

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace qv::shell::testing
