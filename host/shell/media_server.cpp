/*
 * Streams local files over a loopback HTTP server without blocking the main loop. A request is
 * checked for method and token, then paused while a pool thread opens the file; the answer's
 * headers follow on the window's thread, and after them the body, one piece per pool read. Each
 * written chunk triggers the next read. The callbacks share one reference-counted Exchange, and
 * its finished flag must be tested before the message is touched, since the player may leave at
 * any time.
 */
#include "shell/media_server.h"

#include <libsoup/soup.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/bytes.h"
#include "shell/gio_pool.h"
#include "shell/local_file.h"

namespace qv::shell {

namespace {

// The most one read holds in memory. An answer of 2.5 MiB goes out as pieces of 1, 1 and 0.5 MiB.
constexpr std::uint64_t chunk_size = 1024 * 1024;

// One answer on its way: the file is opened and read piece by piece on
// GIO's pool while the message waits, paused; whatever comes back after
// the message finished (the player went away) is dropped unsent.
struct Exchange {
    SoupServerMessage* message = nullptr;  // valid until `finished`
    bool finished = false;
    // Owns the open descriptor, so the file stays open until the last signal handler or pool job
    // lets go of the exchange.
    LocalFileAnswer answer;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
};
using ExchangePtr = std::shared_ptr<Exchange>;

// Ties a signal of the message to the exchange for as long as the message lives.
void connect(SoupServerMessage* message, const char* signal, void (*handler)(SoupServerMessage*, gpointer),
             const ExchangePtr& exchange) {
    // The handler's data is a heap copy of the shared pointer, deleted by GLib when the closure
    // goes away. That copy keeps the exchange alive between pool jobs.
    g_signal_connect_data(message, signal, G_CALLBACK(handler), new ExchangePtr(exchange),
                          [](gpointer data, GClosure*) { delete static_cast<ExchangePtr*>(data); },
                          GConnectFlags(0));
}

void on_finished(SoupServerMessage*, gpointer data) { (*static_cast<ExchangePtr*>(data))->finished = true; }

// A buffer filled on the pool and used up on the window's thread. The destructor frees it when the
// piece is dropped unsent or the read failed.
struct Piece {
    guchar* data = nullptr;
    ssize_t got = 0;
    ~Piece() { g_free(data); }
};

// Reads the next piece off the window's thread, then appends it; completes
// the body at the end.
void send_next(const ExchangePtr& exchange) {
    if (exchange->remaining == 0) {
        soup_message_body_complete(soup_server_message_get_response_body(exchange->message));
        soup_server_message_unpause(exchange->message);
        return;
    }
    auto piece = std::make_shared<Piece>();
    run_in_gio_pool(
        [piece, want = std::min(exchange->remaining, chunk_size), fd = exchange->answer.fd.get(),
         at = exchange->offset] {
            piece->data = static_cast<guchar*>(g_malloc(want));
            piece->got = ::pread(fd, piece->data, want, static_cast<off_t>(at));
        },
        [exchange, piece] {
            if (exchange->finished) return;
            SoupMessageBody* body = soup_server_message_get_response_body(exchange->message);
            // Zero means the file ended earlier than its size at opening promised, and a negative
            // value means the read failed. Either way the body ends here and no further read is
            // started.
            if (piece->got <= 0) {
                exchange->remaining = 0;
                soup_message_body_complete(body);
            } else {
                // Advances by what was really read, so after a short read the next piece starts
                // exactly where this one stopped.
                exchange->offset += static_cast<std::uint64_t>(piece->got);
                exchange->remaining -= static_cast<std::uint64_t>(piece->got);
                // The body takes over the buffer and frees it later. Clearing the pointer keeps
                // the Piece destructor from freeing it a second time.
                soup_message_body_append_take(body, std::exchange(piece->data, nullptr),
                                              static_cast<gsize>(piece->got));
            }
            soup_server_message_unpause(exchange->message);
        });
}

void on_wrote_chunk(SoupServerMessage*, gpointer data) {
    const ExchangePtr& exchange = *static_cast<ExchangePtr*>(data);
    if (!exchange->finished) send_next(exchange);
}

void refuse(SoupServerMessage* message, int status) {
    soup_server_message_set_status(message, status, nullptr);
}

// The answer once the file is open (or refused), back on the window's thread.
void respond(const ExchangePtr& exchange, bool head) {
    // The player may have gone while the file was being opened, and then the message pointer is no
    // longer valid.
    if (exchange->finished) return;
    SoupServerMessage* message = exchange->message;
    const LocalFileAnswer& answer = exchange->answer;
    SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
    if (!answer.content_type.empty()) {
        soup_message_headers_replace(response, "Content-Type", answer.content_type.c_str());
    }
    if (!answer.content_range.empty()) {
        soup_message_headers_replace(response, "Content-Range", answer.content_range.c_str());
    }
    if (!answer.fd.valid()) {
        refuse(message, answer.status);
        soup_server_message_unpause(message);
        return;
    }
    exchange->offset = answer.offset;
    // HEAD sends no bytes, yet the Content-Length below is still the length a GET would carry.
    exchange->remaining = head ? 0 : answer.length;
    soup_server_message_set_status(message, answer.status, nullptr);
    soup_message_headers_set_content_length(response, static_cast<goffset>(answer.length));
    if (head) {
        soup_server_message_unpause(message);
        return;
    }
    // Piece by piece, so a large video never sits in memory.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
    connect(message, "wrote-chunk", on_wrote_chunk, exchange);
    send_next(exchange);
}

}  // namespace

// The state behind the server. Requests reach it through a raw pointer, so it must stay at one
// address for as long as the server handles them.
struct MediaServer::Impl {
    // Held by reference and read from pool threads, so the scope must outlive the server and any
    // file opening still under way.
    const AssetScope& scope;
    std::string token;
    std::string page_origin;
    SoupServer* server = nullptr;

    Impl(const AssetScope& s, std::string o) : scope(s), page_origin(std::move(o)) {}
    ~Impl() {
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
    }

    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        static_cast<Impl*>(data)->serve(message, path ? path : "");
    }

    void serve(SoupServerMessage* message, std::string path) {
        SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
        // These headers come before the first check so that refusals carry them too, and the
        // page's script can read their status.
        soup_message_headers_replace(response, "Access-Control-Allow-Origin", page_origin.c_str());
        soup_message_headers_replace(response, "Access-Control-Expose-Headers", "Content-Range, Content-Length");
        soup_message_headers_replace(response, "Accept-Ranges", "bytes");
        const char* method = soup_server_message_get_method(message);
        const bool head = std::strcmp(method, "HEAD") == 0;
        if (!head && std::strcmp(method, "GET") != 0) return refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED);

        // "/<token>/<percent-encoded path>": the token keeps other local
        // programs and web pages out.
        const std::string prefix = "/" + token + "/";
        // The size is compared first, since sodium_memcmp reads the full prefix length. Its
        // running time does not depend on where the bytes differ, so timing tells nothing about
        // the token.
        if (path.size() < prefix.size() ||
            sodium_memcmp(path.data(), prefix.data(), prefix.size()) != 0) {
            return refuse(message, SOUP_STATUS_NOT_FOUND);
        }
        const char* range = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
        auto exchange = std::make_shared<Exchange>();
        exchange->message = message;
        // Connected before the job starts, so the flag is in place however early the message
        // finishes.
        connect(message, "finished", on_finished, exchange);
        soup_server_message_pause(message);
        // The path and the Range value are copied because the message that owns the header may be
        // gone when the job runs. The substring keeps the prefix's last slash: "/<token>/%2Fa.mp4"
        // becomes "/%2Fa.mp4", the form open_local_file expects.
        run_in_gio_pool(
            [exchange, &scope = scope, file = path.substr(prefix.size() - 1),
             range = range ? std::optional<std::string>(range) : std::nullopt] {
                exchange->answer = open_local_file(scope, file, range ? range->c_str() : nullptr);
            },
            [exchange, head] { respond(exchange, head); });
    }
};

Result<std::unique_ptr<MediaServer>> MediaServer::start(const AssetScope& scope, std::string page_origin) {
    // A repeated call returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) return make_error("media endpoint: no random source");
    std::unique_ptr<MediaServer> server(new MediaServer());
    server->impl_ = std::make_unique<Impl>(scope, std::move(page_origin));
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    // Two digits for each of the 16 bytes and a closing zero make 33 characters.
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    server->impl_->token = hex;

    Impl& impl = *server->impl_;
    impl.server = soup_server_new("server-header", nullptr, nullptr);
    // A null path registers the handler for every URL, which leaves the token check to serve.
    soup_server_add_handler(impl.server, nullptr, Impl::handle, &impl, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free port, so the number has to be read back from the
    // server's URIs afterwards.
    if (!soup_server_listen_local(impl.server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return make_error("media endpoint could not listen: " + message);
    }
    GSList* uris = soup_server_get_uris(impl.server);
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    server->origin_ = "http://127.0.0.1:" + std::to_string(port);
    server->base_url_ = server->origin_ + "/" + impl.token + "/";
    return server;
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
MediaServer::~MediaServer() = default;

}  // namespace qv::shell
