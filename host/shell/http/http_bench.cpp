// Throughput of the HTTP facility over loopback: a 100 MB upload and a
// 100 MB download, with the process's peak memory after each.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <future>

#include "shell/http/http_facility.h"
#include "shell/http/loopback_server.h"

namespace {

using namespace qv;
using namespace qv::shell;
using nlohmann::json;

// In bytes: 104,857,600, so dividing by 1024 * 1024 gives exactly 100.
constexpr size_t kSize = 100 * 1024 * 1024;

// Makes the facility's callback interface blocking. The reply may come on a request's thread, so
// the promise is shared with the callback, which must also be copyable to fit a std::function. A
// command that never replied would block here for good.
IpcReply call(HttpFacility& facility, const std::string& command, json args, std::vector<Bytes> blobs = {}) {
    auto promise = std::make_shared<std::promise<IpcReply>>();
    auto future = promise->get_future();
    facility.dispatch(command, IpcPayload{std::move(args), std::move(blobs), false, {}},
                      [promise](IpcReply reply) { promise->set_value(std::move(reply)); });
    return future.get();
}

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that never falls, so the figure
// after the download also covers the upload.
long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Sends one request and drains the body; returns the body's size.
size_t exchange(HttpFacility& facility, const std::string& method, const std::string& url, std::optional<Bytes> body) {
    json args = {{"method", method}, {"url", url}, {"headers", json::array()}};
    std::vector<Bytes> blobs;
    if (body) {
        // The body travels beside the JSON as a blob; the arguments carry only its position, 0.
        args["body"] = {{"$bytes", 0}};
        blobs.push_back(std::move(*body));
    }
    // The first call only prepares the request and yields its id as JSON text; the second sends it
    // and blocks until the response head or an error arrives.
    const IpcReply id = call(facility, "fetch", args, std::move(blobs));
    const IpcReply head = call(facility, "fetch_send", {{"requestId", json::parse(id.json_text)}});
    if (head.kind != IpcReply::Kind::json) {
        std::fprintf(stderr, "request failed: %s\n", head.json_text.c_str());
        std::exit(1);
    }
    const auto response_id = json::parse(head.json_text)["response_id"];
    size_t received = 0;
    for (;;) {
        const IpcReply piece = call(facility, "fetch_read_body", {{"responseId", response_id}});
        if (piece.kind != IpcReply::Kind::bytes) {
            std::fprintf(stderr, "read failed: %s\n", piece.json_text.c_str());
            std::exit(1);
        }
        // An empty piece marks the end of the body. The facility has dropped the response by then,
        // so another read would be an error.
        if (piece.bytes.empty()) return received;
        received += piece.bytes.size();
    }
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
template <class F>
double seconds(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    // Declared before the server, whose handler refers to it, so it is destroyed after the server.
    const Bytes download(kSize, 0x5a);
    testing::LoopbackServer server([&](const testing::ServedRequest& request) {
        if (request.method == "PUT") return testing::ServedResponse{200, "", {}, Bytes{'o', 'k'}};
        return testing::ServedResponse{200, "", {}, download};
    });
    HttpFacility facility(*UrlScope::from_patterns({"http://127.0.0.1:*/**"}));
    const double megabytes = static_cast<double>(kSize) / (1024 * 1024);
    std::printf("peak memory before: %ld MB (the server holds the %.0f MB download)\n", peak_rss_mb(), megabytes);

    // Moved into the request rather than copied, so the peak does not include a second 100 MB made
    // here.
    Bytes upload(kSize, 0xa5);
    const double up = seconds([&] { exchange(facility, "PUT", server.url("/upload"), std::move(upload)); });
    std::printf("upload   %.0f MB: %.3f s, %.0f MB/s, peak memory %ld MB\n", megabytes, up, megabytes / up,
                peak_rss_mb());

    size_t received = 0;
    const double down = seconds([&] { received = exchange(facility, "GET", server.url("/download"), std::nullopt); });
    std::printf("download %.0f MB: %.3f s, %.0f MB/s, peak memory %ld MB\n",
                static_cast<double>(received) / (1024 * 1024), down, megabytes / down, peak_rss_mb());
    // A short or overlong download fails the run through the exit code.
    return received == kSize ? 0 : 1;
}
