/*
 * Runs a libsoup server on its own thread and main context, and hands its port to the constructor
 * through a promise. Tests set answers from their own thread while the handler reads them on the
 * server's thread, so the map is guarded by a mutex and the request count is atomic. The
 * destructor stops the loop, joins the thread and only then frees the loop and context.
 */
#include "shell/updater/test_https_server.h"

#include <libsoup/soup.h>

#include <future>
#include <stdexcept>

namespace qv::shell::testing {

struct TestHttpsServer::Loop {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
};

namespace {

// Points at the server object's members, which the handler reaches through its user pointer.
struct HandlerData {
    std::mutex* mutex;
    std::map<std::string, Answer>* answers;
    std::atomic<int>* requests;
};

void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer user) {
    auto* data = static_cast<HandlerData*>(user);
    // Counted before the lookup, so requests that end in 404 count too.
    ++*data->requests;
    Answer answer{404, "not found", true};
    {
        // The answer is copied out under the lock, so a test may replace it while the response is
        // being built.
        std::lock_guard lock(*data->mutex);
        auto it = data->answers->find(path);
        if (it != data->answers->end()) answer = it->second;
    }
    soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    // Chunked encoding sends no Content-Length, so the client cannot learn the size in advance.
    if (!answer.announce_length) soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    // The body must be copied because `answer` is gone once this function returns.
    soup_message_body_append(body, SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
    soup_message_body_complete(body);
}

}  // namespace

TestHttpsServer::TestHttpsServer(const TestCertificates& certificates) {
    std::promise<int> ready;
    auto started = ready.get_future();
    // The certificate paths are read before the port is published, and the constructor waits for
    // that, so capturing the reference is enough.
    thread_ = std::thread([this, &certificates, &ready] {
        loop_ = new Loop;
        loop_->context = g_main_context_new();
        // Pushed before the server is created so that its sources attach to this context and run
        // on this thread.
        g_main_context_push_thread_default(loop_->context);
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_files(certificates.server_cert.c_str(),
                                                                        certificates.server_key.c_str(), &error);
        SoupServer* server = certificate ? soup_server_new("tls-certificate", certificate, nullptr) : nullptr;
        // Lives on this thread's stack; g_main_loop_run blocks below, which keeps it valid while
        // requests are served.
        HandlerData data{&mutex_, &answers_, &requests_};
        int port = -1;
        if (server) {
            soup_server_add_handler(server, nullptr, handle, &data, nullptr);
            // Port 0 lets the system pick a free port, which is then read back from the server's
            // URI.
            if (soup_server_listen_local(server, 0,
                                         static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                                              SOUP_SERVER_LISTEN_HTTPS),
                                         &error)) {
                GSList* uris = soup_server_get_uris(server);
                if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
        }
        if (error) g_error_free(error);
        // Made before the port is published, because the destructor may need the loop as soon as
        // the constructor returns.
        loop_->loop = g_main_loop_new(loop_->context, FALSE);
        ready.set_value(port);
        if (port > 0) g_main_loop_run(loop_->loop);
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
        if (certificate) g_object_unref(certificate);
        g_main_context_pop_thread_default(loop_->context);
    });
    port_ = started.get();
    if (port_ <= 0) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread would terminate the process.
        thread_.join();
        throw std::runtime_error("the test HTTPS server did not start");
    }
}

TestHttpsServer::~TestHttpsServer() {
    // The server thread owns the context, so the quit call is queued there and runs inside the
    // loop, even if the loop has not started yet.
    g_main_context_invoke(
        loop_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_->loop);
    thread_.join();
    g_main_loop_unref(loop_->loop);
    g_main_context_unref(loop_->context);
    delete loop_;
}

void TestHttpsServer::answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

// The path is appended as it is, so it must begin with "/".
std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace qv::shell::testing
