/*
 * Carries out HTTP commands from a page in stages: prepare, send, read the body piece by piece, or
 * cancel. A prepared request waits in one table until it is sent on a thread of its own; once its
 * head arrives, the transfer moves to a second table, from which the body is read. One mutex
 * guards both tables and is released before a transfer is cancelled or read, because those calls
 * can come back into this class. A further thread drops requests that were prepared but not sent
 * in time, and destruction waits for all these threads.
 */
#include "shell/http/http_facility.h"

#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "common/transport_failure.h"

namespace qv::shell {
namespace {

// Process-wide, so several facilities still initialise curl only once.
std::once_flag curl_ready;

// Accepts a JSON integer of zero or more: 7 passes, while -1, 1.5, "7" or a missing key gives an
// error naming the command and key. Arguments that are not an object count as a missing key.
Result<std::uint64_t> read_id(const nlohmann::json& args, const char* key, const std::string& command) {
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (found == args.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0) {
        return make_error("invalid arguments for http " + command + ": " + key + " must be a whole number");
    }
    return found->get<std::uint64_t>();
}

// Response headers may hold bytes that are not valid UTF-8. The default handler would throw on
// them; this one writes the replacement character instead.
std::string dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

IpcReply null_reply() { return IpcReply::json("null"); }

}  // namespace

void to_json(nlohmann::ordered_json& j, const FetchResponse& r) {
    j = nlohmann::ordered_json::object();
    j["status"] = r.status;
    j["status_text"] = r.status_text;
    j["url"] = r.url;
    j["headers"] = r.headers;
    j["response_id"] = r.response_id;
}

// The request threads, counted so the facility can wait for them to end.
// Shared with the threads, which may outlive their last use of the facility.
struct HttpFacility::Workers {
    std::mutex mutex;
    std::condition_variable idle;
    // Raised before a thread starts and lowered as its last act, so zero means no request thread
    // will touch the facility again.
    size_t running = 0;
};

HttpFacility::HttpFacility(UrlScope scope, HttpOptions options)
    : scope_(std::make_shared<const UrlScope>(std::move(scope))),
      options_(std::move(options)),
      workers_(std::make_shared<Workers>()) {
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Started in the body, once the members initialised above exist, since the thread uses the
    // options at once.
    unsent_reaper_ = std::thread([this] { forget_unsent(); });
}

// The order matters: first stop the reaper, then cancel the transfers, then wait for their
// threads, which still hold a pointer to this object. The owner must make no further calls by now.
HttpFacility::~HttpFacility() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    unsent_changed_.notify_all();
    unsent_reaper_.join();
    // Collected under the lock but cancelled after it, because cancelling can run on_head or a
    // read callback, and both take the same mutex.
    std::vector<std::shared_ptr<Transfer>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, pending] : requests_) {
            if (pending.transfer) live.push_back(pending.transfer);
        }
        for (auto& [id, transfer] : responses_) live.push_back(transfer);
    }
    for (const auto& transfer : live) transfer->cancel();
    std::unique_lock lock(workers_->mutex);
    // The threads are detached and cannot be joined, so the count stands in for a join.
    workers_->idle.wait(lock, [&] { return workers_->running == 0; });
}

// Wakes at the next request's deadline, or when one is prepared.
void HttpFacility::forget_unsent() {
    // Held for the whole loop except while waiting, so a scan sees a stable table.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> next;
        for (auto it = requests_.begin(); it != requests_.end();) {
            // With a limit of 60 s, a request prepared at second 10 is dropped by a scan at second
            // 70 or later. One that has a transfer is exempt, however old it is.
            const auto deadline = it->second.prepared + options_.unsent_limit;
            if (it->second.transfer) {
                ++it;
            } else if (deadline <= now) {
                it = requests_.erase(it);
            } else {
                // Keeps the earliest deadline among the requests left, so the wait below ends in
                // time for the first to expire.
                if (!next || deadline < *next) next = deadline;
                ++it;
            }
        }
        if (next) {
            unsent_changed_.wait_until(lock, *next);
        } else {
            // Nothing is due, so only a new request or the destructor can give it work. A spurious
            // wake-up merely causes another scan.
            unsent_changed_.wait(lock);
        }
    }
}

// Drops what the page had in hand while the facility stays usable. Unsent requests vanish at once,
// and sent ones are cancelled.
void HttpFacility::forget_page() {
    std::vector<std::shared_ptr<Transfer>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second.transfer) {
                live.push_back(it->second.transfer);  // leaves the list once its send is answered
                ++it;
            } else {
                it = requests_.erase(it);
            }
        }
        for (auto& [id, transfer] : responses_) live.push_back(transfer);
        // Cleared before the cancelling, so a later read of an old id is answered as unknown.
        responses_.clear();
    }
    for (const auto& transfer : live) transfer->cancel();
}

void HttpFacility::dispatch(const std::string& command, IpcPayload payload, ReplyFn reply, EmitFn progress) {
    if (command == "fetch") {
        fetch(payload, reply, std::move(progress));
    } else if (command == "body_file_size") {
        body_file_size(payload.args, reply);
    } else if (command == "fetch_send") {
        fetch_send(payload.args, reply);
    } else if (command == "fetch_read_body") {
        fetch_read_body(payload.args, reply);
    } else if (command == "fetch_cancel") {
        fetch_cancel(payload.args, reply);
    } else if (command == "fetch_cancel_body") {
        fetch_cancel_body(payload.args, reply);
    } else {
        reply(IpcReply::error("unknown HTTP command: " + command));
    }
}

// Without an opener in the options file bodies are refused, both in a request and when only their
// size is asked for.
Result<std::shared_ptr<const OpenFile>> HttpFacility::open_media_file(const std::string& path) const {
    if (!options_.open_media_file) return make_error("invalid request: this request cannot send files");
    return open_body_file(options_.open_media_file, path);
}

// Checks the arguments against the scope and reads in the body before any id exists, so a refused
// request leaves nothing behind. No network traffic starts here.
void HttpFacility::fetch(IpcPayload& payload, const ReplyFn& reply, EmitFn progress) {
    auto request = read_fetch_request(payload.args, payload.blobs, *scope_,
                                      [this](const std::string& path) { return open_media_file(path); });
    if (!request) return reply(IpcReply::error(request.message()));
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // Requests and responses draw from the same counter, so one number never names both: if a
        // request gets 7, its response gets 8 or higher.
        id = next_id_++;
        requests_.emplace(id, PendingRequest{std::move(*request), std::move(progress),
                                             std::chrono::steady_clock::now(), false, nullptr});
    }
    // The reaper may be waiting without a deadline, and must wake to take this request's into
    // account.
    unsent_changed_.notify_all();
    reply(IpcReply::json(std::to_string(id)));
}

void HttpFacility::body_file_size(const nlohmann::json& args, const ReplyFn& reply) {
    const auto path = args.is_object() ? args.find("path") : args.end();
    if (path == args.end() || !path->is_string()) {
        return reply(IpcReply::error("invalid arguments for http body_file_size: path must be a string"));
    }
    auto file = open_media_file(path->get<std::string>());
    if (!file) return reply(IpcReply::error(file.message()));
    reply(IpcReply::json(std::to_string((*file)->size())));
}

// The reply is held back until the head arrives or the transfer fails; only errors found here are
// answered at once.
void HttpFacility::fetch_send(const nlohmann::json& args, const ReplyFn& reply) {
    auto id = read_id(args, "requestId", "fetch_send");
    if (!id) return reply(IpcReply::error(id.message()));
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(*id);
        if (found == requests_.end()) {
            return reply(IpcReply::error("unknown HTTP request " + std::to_string(*id)));
        }
        PendingRequest& pending = found->second;
        if (pending.transfer) {
            return reply(IpcReply::error("HTTP request " + std::to_string(*id) + " was already sent"));
        }
        // The cancel came between fetch and fetch_send. The entry was kept so that this call can
        // report a cancellation rather than an unknown id.
        if (pending.cancelled) {
            requests_.erase(found);
            return reply(IpcReply::error(std::string(kRequestCanceled)));
        }
        // Built before the request is moved into the transfer, since it still reads the request's
        // answer_wait.
        TransferOptions transfer_options{std::move(pending.progress), options_.stall_limit,
                                         pending.request.answer_wait};
        // The entry stays in the table with its transfer, so that fetch_cancel can find it and a
        // second send is refused.
        pending.transfer = std::make_shared<Transfer>(std::move(pending.request), scope_, std::move(transfer_options));
        transfer = pending.transfer;
    }

    {
        std::lock_guard lock(workers_->mutex);
        // Counted before the thread exists; otherwise the destructor could see zero while one is
        // just starting.
        ++workers_->running;
    }
    try {
        // The thread holds its own share of the counter. Once it has lowered the count the
        // facility may be destroyed, so the lines after run() use only that share.
        std::thread([this, workers = workers_, transfer, request_id = *id, reply] {
            transfer->run([&](Result<ResponseHead> head) { on_head(request_id, transfer, std::move(head), reply); });
            std::lock_guard lock(workers->mutex);
            --workers->running;
            workers->idle.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        {
            std::lock_guard lock(workers_->mutex);
            // No thread started, so nobody else will lower the count or remove the entry; both are
            // undone here before the error is reported.
            --workers_->running;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.erase(*id);
        }
        reply(IpcReply::error(std::string(kTransportFailure) + ": " + error.what()));
    }
}

// Called on the request's thread. The request leaves one table and the response enters the other
// under a single lock, so forget_page and the destructor find the transfer in one of them.
void HttpFacility::on_head(std::uint64_t request_id, const std::shared_ptr<Transfer>& transfer,
                           Result<ResponseHead> head, const ReplyFn& reply) {
    std::uint64_t response_id = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.erase(request_id);
        if (head) {
            response_id = next_id_++;
            responses_.emplace(response_id, transfer);
        }
    }
    // The response is registered before the reply goes out, so the page can read as soon as it
    // learns the id. A failed head registers nothing.
    if (!head) return reply(IpcReply::error(head.message()));
    ResponseHead& h = *head;
    const nlohmann::ordered_json record =
        FetchResponse{h.status, std::move(h.status_text), std::move(h.url), std::move(h.headers), response_id};
    reply(IpcReply::json(dump(record)));
}

void HttpFacility::fetch_read_body(const nlohmann::json& args, const ReplyFn& reply) {
    auto id = read_id(args, "responseId", "fetch_read_body");
    if (!id) return reply(IpcReply::error(id.message()));
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        const auto found = responses_.find(*id);
        if (found == responses_.end()) {
            return reply(IpcReply::error("unknown HTTP response " + std::to_string(*id)));
        }
        // Copied out so the lock is free before read(): its callback may run within the call and
        // takes the same mutex, which would deadlock.
        transfer = found->second;
    }
    // May answer at once, from this call, or later from the request's thread.
    transfer->read([this, response_id = *id, reply](Result<Bytes> chunk) {
        // An empty chunk is the end of the body, and an error ends it too. Either way the id is
        // retired before the page hears of it.
        if (!chunk || chunk->empty()) {
            std::lock_guard lock(mutex_);
            responses_.erase(response_id);
        }
        reply(chunk ? IpcReply::binary(std::move(*chunk)) : IpcReply::error(chunk.message()));
    });
}

// Answers null even for an unknown id, so cancelling a request that has just finished is no error.
// An unsent request is only marked; it stays until fetch_send reports the cancellation or its
// deadline passes.
void HttpFacility::fetch_cancel(const nlohmann::json& args, const ReplyFn& reply) {
    auto id = read_id(args, "requestId", "fetch_cancel");
    if (!id) return reply(IpcReply::error(id.message()));
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(*id);
        if (found != requests_.end()) {
            found->second.cancelled = true;
            transfer = found->second.transfer;
        }
    }
    // Outside the lock: cancelling answers the waiting fetch_send, which takes it.
    if (transfer) transfer->cancel();
    reply(null_reply());
}

void HttpFacility::fetch_cancel_body(const nlohmann::json& args, const ReplyFn& reply) {
    auto id = read_id(args, "responseId", "fetch_cancel_body");
    if (!id) return reply(IpcReply::error(id.message()));
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        const auto found = responses_.find(*id);
        if (found != responses_.end()) {
            transfer = found->second;
            // Removed first, so no new read can find the response while it is being cancelled. As
            // with requests, an unknown id is answered with null.
            responses_.erase(found);
        }
    }
    if (transfer) transfer->cancel();
    reply(null_reply());
}

}  // namespace qv::shell
