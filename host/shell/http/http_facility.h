// The shell's HTTP facility: the host's HTTP client that the page's AI
// requests leave through, limited to a URL scope.
//
// Commands (after "plugin:http|"), arguments with camelCase keys:
//   fetch             {method, url, headers: [[name, value], ...], body?: bytes,
//                      bodyParts?: [bytes | {path}, ...], onProgress?: channel,
//                      answerWaitMs?: number}
//                     -> request id (number); a URL outside the scope fails with
//                     "url not allowed on the configured scope: <url>". A path
//                     must name a regular file inside the app's media folder;
//                     the host reads it as the request goes out. onProgress
//                     hears {sent, total} as the body leaves.
//   body_file_size    {path} -> the size in bytes of a file that fetch would
//                     accept as a body part, or why it would not
//   fetch_send        {requestId} -> FetchResponse, once the final response's
//                     headers are in; "Request canceled" when cancelled first
//   fetch_read_body   {responseId} -> bytes: the body received since the last
//                     read; an empty buffer once the body has ended
//   fetch_cancel      {requestId} -> null; a request that is no longer pending
//                     is left alone
//   fetch_cancel_body {responseId} -> null; ends the transfer and forgets the body
// Every request runs on a thread of its own, so no command blocks the caller.
// A request fails once no byte has moved either way for the stall limit
// (transfer.h), or, while it waits for the answer's head, for answerWaitMs
// where that is longer. A request that is prepared but not sent within
// kUnsentRequestLimit is forgotten, its body (and any file it would read)
// released. A response whose body is neither read to its end nor cancelled
// keeps its buffered part (at most kBodyBufferLimit) until the page that
// asked for it is gone (forget_page) or the facility goes away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/http/http_request.h"
#include "shell/http/transfer.h"
#include "shell/http/url_scope.h"
#include "shell/ipc.h"

namespace qv::shell {

// The page sends what it prepares at once; one that waits this long has
// been dropped by its caller and must not keep its body file open.
inline constexpr std::chrono::milliseconds kUnsentRequestLimit = std::chrono::minutes(1);

struct FetchResponse {
    long status = 0;
    std::string status_text;
    std::string url;
    HttpHeaders headers;
    std::uint64_t response_id = 0;
};

void to_json(nlohmann::ordered_json& j, const FetchResponse& r);

struct HttpOptions {
    // Opens a file a request may send: one of the app's media folder, by the
    // path the host answered for it (see open_body_file). Without it no
    // request sends a file.
    std::function<OpenedFile(const std::string& path)> open_media_file;
    std::chrono::milliseconds stall_limit = kDefaultStallLimit;
    std::chrono::milliseconds unsent_limit = kUnsentRequestLimit;
};

class HttpFacility {
public:
    explicit HttpFacility(UrlScope scope, HttpOptions options = {});
    // Cancels whatever is still on the network and waits for its threads.
    ~HttpFacility();
    HttpFacility(const HttpFacility&) = delete;
    HttpFacility& operator=(const HttpFacility&) = delete;

    // `command` is the part after "plugin:http|". Answers exactly once via
    // `reply`, possibly from another thread. `progress` is the channel the
    // page passed as onProgress to fetch, if any.
    void dispatch(const std::string& command, IpcPayload payload, ReplyFn reply, EmitFn progress = {});

    // The page that made the requests is gone (reloaded): unsent requests
    // are forgotten, those on the network cancelled, unread bodies dropped.
    void forget_page();

private:
    struct PendingRequest {
        HttpRequest request;
        EmitFn progress;
        std::chrono::steady_clock::time_point prepared;
        bool cancelled = false;
        std::shared_ptr<Transfer> transfer;  // set once sent
    };
    struct Workers;

    void fetch(IpcPayload& payload, const ReplyFn& reply, EmitFn progress);
    void body_file_size(const nlohmann::json& args, const ReplyFn& reply);
    Result<std::shared_ptr<const OpenFile>> open_media_file(const std::string& path) const;
    void fetch_send(const nlohmann::json& args, const ReplyFn& reply);
    void fetch_read_body(const nlohmann::json& args, const ReplyFn& reply);
    void fetch_cancel(const nlohmann::json& args, const ReplyFn& reply);
    void fetch_cancel_body(const nlohmann::json& args, const ReplyFn& reply);
    void on_head(std::uint64_t request_id, const std::shared_ptr<Transfer>& transfer,
                 Result<ResponseHead> head, const ReplyFn& reply);
    void forget_unsent();

    std::shared_ptr<const UrlScope> scope_;
    HttpOptions options_;
    std::shared_ptr<Workers> workers_;

    std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, PendingRequest> requests_;              // from fetch until the head is in
    std::map<std::uint64_t, std::shared_ptr<Transfer>> responses_;  // from the head until the body is done
    std::condition_variable unsent_changed_;
    bool stopping_ = false;
    std::thread unsent_reaper_;  // forgets requests left unsent past the limit
};

}  // namespace qv::shell
