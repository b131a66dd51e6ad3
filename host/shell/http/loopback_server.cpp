#include "shell/http/loopback_server.h"

#include <arpa/inet.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

namespace qv::shell::testing {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    // The compare stops after a.size() characters, so "Host" would match "Hostname" without the
    // test on the sizes.
    return g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0 && a.size() == b.size();
}

// Timer callback that cuts the connection under an unfinished response. It owns the reference to
// the message taken when the timer was set, and releases it here.
gboolean drop_connection(gpointer message) {
    // Stealing hands the stream over to the caller, who must close and release it; libsoup no
    // longer manages it.
    GIOStream* stream = soup_server_message_steal_connection(SOUP_SERVER_MESSAGE(message));
    if (stream != nullptr) {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
    }
    g_object_unref(message);
    return G_SOURCE_REMOVE;
}

// The rest of a trickled body, and the message it belongs to (referenced).
struct Trickle {
    SoupServerMessage* message;
    Bytes body;
    // Index of the next byte to send; it stays below body.size() while the timer lives.
    size_t sent = 0;
};

// Sends one byte per tick. A body of 3 bytes takes three ticks, and the third completes the body
// and removes the timer, whose destroy notify, end_trickle, then frees the state.
gboolean send_one_byte(gpointer data) {
    auto* trickle = static_cast<Trickle*>(data);
    SoupMessageBody* body = soup_server_message_get_response_body(trickle->message);
    // Copied, because the byte lives in the Trickle, which is deleted as soon as the timer ends.
    soup_message_body_append(body, SOUP_MEMORY_COPY, &trickle->body[trickle->sent++], 1);
    const bool done = trickle->sent == trickle->body.size();
    if (done) soup_message_body_complete(body);
    // Wakes the message's output so that the appended byte is written now.
    soup_server_message_unpause(trickle->message);
    return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Runs when the source is destroyed, whether the body was finished or the context went away first.
void end_trickle(gpointer data) {
    auto* trickle = static_cast<Trickle*>(data);
    g_object_unref(trickle->message);
    delete trickle;
}

}  // namespace

// Returns the first match. An absent header and an empty one both give an empty string.
std::string ServedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return {};
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    std::promise<std::uint16_t> ready;
    auto port = ready.get_future();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this, &ready] {
        // Makes this context the thread's default before the server is created, so that libsoup
        // attaches its sources here and not to the global context.
        g_main_context_push_thread_default(context_);
        SoupServer* server = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server, nullptr,
                                reinterpret_cast<SoupServerCallback>(&LoopbackServer::on_request), this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system pick a free port, so servers can run side by side; the number is
        // read back from the server's URI.
        if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            // The exception travels through the promise and is thrown again by port.get() in the
            // constructor.
            ready.set_exception(std::make_exception_ptr(std::runtime_error(error->message)));
            g_error_free(error);
        } else {
            GSList* uris = soup_server_get_uris(server);
            ready.set_value(static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            g_main_loop_run(loop_);
        }
        soup_server_disconnect(server);
        g_object_unref(server);
        // Let the closed connections finish their clean-up before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    });
    port_ = port.get();
}

LoopbackServer::~LoopbackServer() {
    // The quit is queued to run on the server thread. The port is published before g_main_loop_run
    // starts, so a direct quit from here could come too early and be lost.
    g_main_context_invoke(
        context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop and the context until its end, so both are released only after the
    // join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::on_request(SoupServer*, void* message, const char* path, void*, void* self_pointer) {
    auto* self = static_cast<LoopbackServer*>(self_pointer);
    auto* msg = SOUP_SERVER_MESSAGE(message);
    ++self->requests_;

    ServedRequest request;
    request.method = soup_server_message_get_method(msg);
    request.path = path;
    const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
    request.query = query ? query : "";
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer headers) {
            static_cast<HttpHeaders*>(headers)->emplace_back(name, value);
        },
        &request.headers);
    // The span built from this buffer points into it, so the buffer is released only after the
    // handler has returned.
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(body, &size));
    request.body = std::span<const std::uint8_t>(data, size);

    ServedResponse response = self->handler_(request);
    g_bytes_unref(body);

    if (response.mode == ServedResponse::Mode::hold) {
        // No status is set and nothing here resumes the message, so the client waits for an answer
        // that does not come.
        soup_server_message_pause(msg);
        return;
    }
    soup_server_message_set_status(msg, static_cast<guint>(response.status),
                                   response.reason.empty() ? nullptr : response.reason.c_str());
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (response.mode == ServedResponse::Mode::trickle) {
        // States the true length up front, so the client knows how much is still to come while the
        // bytes arrive one by one.
        soup_message_headers_set_content_length(headers, static_cast<goffset>(response.body.size()));
        if (response.body.empty()) return;
        GSource* every = g_timeout_source_new(static_cast<guint>(response.trickle_gap.count()));
        // The extra reference keeps the message alive between ticks; end_trickle gives it back.
        g_source_set_callback(every, send_one_byte,
                              new Trickle{SOUP_SERVER_MESSAGE(g_object_ref(msg)), std::move(response.body)}, end_trickle);
        g_source_attach(every, self->context_);
        // The context holds its own reference once the source is attached.
        g_source_unref(every);
        return;
    }
    const bool streamed = response.mode != ServedResponse::Mode::complete;
    // Promising more than the body keeps the response open after the body is out.
    if (streamed) soup_message_headers_set_content_length(headers, 2 * static_cast<goffset>(response.body.size()) + 1);
    if (!response.body.empty()) {
        // The bytes move to the heap and belong to the GBytes, whose free function deletes them
        // when libsoup drops the last reference, long after this function has returned.
        auto* owned = new Bytes(std::move(response.body));
        GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                   [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
        soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes);
        g_bytes_unref(bytes);
    }
    if (!streamed) return;
    if (response.mode == ServedResponse::Mode::drop_after_body) {
        // The wait of 100 ms gives the body time to go out before the connection is cut.
        GSource* later = g_timeout_source_new(100);
        g_source_set_callback(later, drop_connection, g_object_ref(msg), nullptr);
        g_source_attach(later, self->context_);
        g_source_unref(later);
    }
}

SilentServer::SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("silent server: no socket");
    // A small window fills at once, so a sender stalls after a few bytes.
    const int window = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    // The port stays zero, so bind picks a free one and getsockname writes it back into this
    // address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        // The destructor does not run when a constructor throws, which is why the socket is closed
        // by hand just before.
        throw std::runtime_error("silent server: cannot listen");
    }
    // The kernel completes the handshake on its own; nothing ever accepts.
    port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(listener_); }

std::string SilentServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace qv::shell::testing
