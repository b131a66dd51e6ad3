// One request on the network. It runs on the thread that calls run(); the
// response head is handed over as soon as the final response's headers are
// in, and the body is buffered up to a limit and handed out as the page asks
// for it, so a large download never sits in memory whole.
#pragma once

#include "shell/http/url_scope.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/http/http_request.h"
#include "shell/ipc.h"

namespace qv::shell {

struct ResponseHead {
    long status = 0;
    std::string status_text;
    std::string url;  // after redirects
    HttpHeaders headers;
};

// What a cancelled request, or a read of its body, fails with.
inline constexpr std::string_view kRequestCanceled = "Request canceled";

// Past this much unread body the transfer waits for the reader.
inline constexpr size_t kBodyBufferLimit = 8 * 1024 * 1024;

// A request that moves no byte for this long, out or in, has a dead link or
// a hung server under it: the body going out, then the answer coming back
// (its head and its body alike). No limit on the whole: a slow line, or a
// slow answer that keeps sending, may take as long as it needs. Time spent
// waiting for the page to read a full buffer never counts.
inline constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::minutes(2);

struct TransferOptions {
    // Told {"sent": bytes, "total": bytes} as the request body goes out, at
    // most every 100 ms and always once it has all gone.
    EmitFn progress;
    std::chrono::milliseconds stall_limit = kDefaultStallLimit;
    // How long the line may stay silent once the request has gone out whole
    // and before the answer's head comes, where that is longer than the
    // stall limit: a service that thinks before it answers sends nothing
    // meanwhile. Its body, once the head is in, has the stall limit again.
    std::chrono::milliseconds answer_wait{0};
};

class Transfer {
public:
    using HeadFn = std::function<void(Result<ResponseHead>)>;
    using ChunkFn = std::function<void(Result<Bytes>)>;

    // Every redirect target must lie in the scope too, so an allowed host
    // cannot send a request on to one that is not (a loopback service, say).
    Transfer(HttpRequest request, std::shared_ptr<const UrlScope> scope, TransferOptions options = {});
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sends the request, following redirects, and returns when the body has
    // been received, the transfer failed or it was cancelled. `on_head` is
    // called exactly once from this thread: with the head of the final
    // response before any of its body, or with the failure.
    void run(HeadFn on_head);

    // Calls `on_chunk` exactly once: with the body received since the last
    // read (waiting for some if there is none yet), with an empty buffer once
    // the body has ended, or with the failure that ended it. Any thread.
    void read(ChunkFn on_chunk);

    // Ends the transfer. A pending head or read fails with "Request canceled",
    // as does every later read. Any thread.
    void cancel();

private:
    // The redirect to follow after this hop, if any.
    Result<std::optional<HttpRequest>> perform(CURLM* multi, const HttpRequest& hop);
    void finish(const Status& outcome);
    bool resume_wanted();

    void on_header_line(std::string_view line);
    size_t on_body(const char* data, size_t size);
    size_t on_read(char* buffer, size_t size);
    bool on_progress(std::uint64_t sent);
    bool is_paused();
    static size_t header_callback(char* data, size_t size, size_t count, void* self);
    static size_t write_callback(char* data, size_t size, size_t count, void* self);
    static size_t read_callback(char* buffer, size_t size, size_t count, void* self);
    static int seek_callback(void* self, curl_off_t offset, int origin);
    static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);

    HttpRequest request_;
    std::shared_ptr<const UrlScope> scope_;
    TransferOptions options_;

    // Touched only by the thread in run().
    HeadFn on_head_;
    bool head_sent_ = false;
    CURL* easy_ = nullptr;
    std::string hop_url_;
    HttpHeaders hop_headers_;
    long redirect_status_ = 0;  // non-zero: this hop's body is dropped
    const RequestBody* hop_body_ = nullptr;
    std::uint64_t body_offset_ = 0;  // of the next byte curl asks for
    std::optional<std::string> body_failure_;  // why this hop's body stopped
    std::uint64_t last_sent_ = 0;
    std::uint64_t arrived_ = 0;       // head and body bytes of this hop
    std::uint64_t last_arrived_ = 0;  // as last seen by on_progress
    std::chrono::steady_clock::time_point last_moved_;  // a byte went out or came in
    std::chrono::steady_clock::time_point last_reported_;
    std::uint64_t reported_ = 0;

    std::mutex mutex_;
    CURLM* multi_ = nullptr;  // for waking run() while it waits
    bool cancelled_ = false;
    bool paused_ = false;
    bool body_done_ = false;
    std::optional<std::string> failure_;
    Bytes buffered_;
    ChunkFn reader_;
};

}  // namespace qv::shell
