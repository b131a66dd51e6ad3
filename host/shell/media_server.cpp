#include "shell/media_server.h"

#include <libsoup/soup.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "shell/local_file.h"

namespace qv::shell {

namespace {

constexpr std::uint64_t chunk_size = 1024 * 1024;

struct Stream {
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
};

// Appends the next piece of the file; completes the body at the end.
void append_next(SoupServerMessage* message, Stream* stream) {
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (stream->remaining == 0) {
        soup_message_body_complete(body);
        return;
    }
    const std::uint64_t want = std::min(stream->remaining, chunk_size);
    auto* buffer = static_cast<char*>(g_malloc(want));
    ssize_t got = ::pread(stream->fd, buffer, want, static_cast<off_t>(stream->offset));
    if (got <= 0) {
        g_free(buffer);
        stream->remaining = 0;
        soup_message_body_complete(body);
        return;
    }
    stream->offset += static_cast<std::uint64_t>(got);
    stream->remaining -= static_cast<std::uint64_t>(got);
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), static_cast<gsize>(got));
}

void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
    append_next(message, static_cast<Stream*>(data));
}

void on_finished(SoupServerMessage*, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    if (stream->fd >= 0) ::close(stream->fd);
    delete stream;
}

}  // namespace

struct MediaServer::Impl {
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

    void refuse(SoupServerMessage* message, int status) {
        soup_server_message_set_status(message, status, nullptr);
    }

    void serve(SoupServerMessage* message, std::string path) {
        SoupMessageHeaders* response = soup_server_message_get_response_headers(message);
        soup_message_headers_replace(response, "Access-Control-Allow-Origin", page_origin.c_str());
        soup_message_headers_replace(response, "Access-Control-Expose-Headers", "Content-Range, Content-Length");
        soup_message_headers_replace(response, "Accept-Ranges", "bytes");
        const char* method = soup_server_message_get_method(message);
        const bool head = std::strcmp(method, "HEAD") == 0;
        if (!head && std::strcmp(method, "GET") != 0) return refuse(message, SOUP_STATUS_METHOD_NOT_ALLOWED);

        // "/<token>/<percent-encoded path>": the token keeps other local
        // programs and web pages out.
        const std::string prefix = "/" + token + "/";
        if (path.size() < prefix.size() ||
            sodium_memcmp(path.data(), prefix.data(), prefix.size()) != 0) {
            return refuse(message, SOUP_STATUS_NOT_FOUND);
        }
        SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
        LocalFileAnswer answer = open_local_file(scope, path.substr(prefix.size() - 1),
                                                 soup_message_headers_get_one(request, "Range"));
        if (!answer.content_type.empty()) {
            soup_message_headers_replace(response, "Content-Type", answer.content_type.c_str());
        }
        if (!answer.content_range.empty()) {
            soup_message_headers_replace(response, "Content-Range", answer.content_range.c_str());
        }
        if (answer.fd < 0) return refuse(message, answer.status);
        auto* stream = new Stream{answer.fd, answer.offset, answer.length};
        soup_server_message_set_status(message, answer.status, nullptr);
        soup_message_headers_set_content_length(response, static_cast<goffset>(stream->remaining));
        g_signal_connect(message, "finished", G_CALLBACK(on_finished), stream);
        if (head) {
            stream->remaining = 0;
            return;
        }
        // Stream piece by piece, so a large video never sits in memory.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
        g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), stream);
        append_next(message, stream);
    }
};

Result<std::unique_ptr<MediaServer>> MediaServer::start(const AssetScope& scope, std::string page_origin) {
    if (sodium_init() < 0) return make_error("media endpoint: no random source");
    std::unique_ptr<MediaServer> server(new MediaServer());
    server->impl_ = std::make_unique<Impl>(scope, std::move(page_origin));
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    server->impl_->token = hex;

    Impl& impl = *server->impl_;
    impl.server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(impl.server, nullptr, Impl::handle, &impl, nullptr);
    GError* error = nullptr;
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

MediaServer::~MediaServer() = default;

}  // namespace qv::shell
