/*
 * Runs one HTTP request through curl and follows its redirects itself. run() blocks its thread and
 * calls perform() for each hop, where curl's callbacks send the body, collect headers, watch for
 * stalls and fill buffered_. The caller gets the head once and then one body chunk per read().
 * read() and cancel() may come from other threads, so the reader, the buffer and the pause, cancel
 * and end states are shared under mutex_, which is released before a caller's callback runs.
 */
#include "shell/http/transfer.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "common/transport_failure.h"
#include "shell/http/redirect.h"
#include "shell/http/status_text.h"

namespace qv::shell {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr long kReceiveBufferSize = 256 * 1024;
constexpr long kUploadBufferSize = 2 * 1024 * 1024;

// Header bytes are not text in any known encoding; like the page's own
// fetch, each byte becomes the character of the same number.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            // 0xE9, for instance, becomes 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// The result is a view into `text` and must not outlive it.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

curl_slist* append(curl_slist* list, const std::string& line) {
    // On failure curl returns null and leaves the list as it was, so the old head is kept to be
    // freed later.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    return grown ? grown : list;
}

// The header lines curl sends for the hop, with curl's own additions that
// the page's fetch would not make switched off.
curl_slist* header_list(const HttpRequest& hop, bool sends_body) {
    // The caller frees the list, but only after the hop, as curl does not copy it. A bare "Name:"
    // removes the header curl would add.
    curl_slist* list = nullptr;
    for (const auto& [name, value] : hop.headers) {
        // "Name;" is curl's way to send a header with an empty value.
        list = append(list, value.empty() ? name + ";" : name + ": " + value);
    }
    // A body of POSTFIELDS would otherwise be declared a form.
    if (sends_body && !has_header(hop.headers, "Content-Type")) list = append(list, "Content-Type:");
    // Waiting for "100 Continue" only delays large uploads.
    if (!has_header(hop.headers, "Expect")) list = append(list, "Expect:");
    return list;
}

std::string duration_text(std::chrono::milliseconds limit) {
    // 30000 ms reads "30 s", but 1500 ms stays "1500 ms".
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

}  // namespace

Transfer::Transfer(HttpRequest request, std::shared_ptr<const UrlScope> scope, TransferOptions options)
    : request_(std::move(request)), scope_(std::move(scope)), options_(std::move(options)) {}

size_t Transfer::read_callback(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_read(buffer, size * count);
}

int Transfer::seek_callback(void* self, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(self);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    // on_read() passes this to read_at() as an absolute position, so setting it is all a rewind
    // takes.
    transfer->body_offset_ = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int Transfer::progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    return static_cast<Transfer*>(self)->on_progress(static_cast<std::uint64_t>(sent)) ? 0 : 1;
}

size_t Transfer::on_read(char* buffer, size_t size) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return CURL_READFUNC_ABORT;
    }
    if (!hop_body_) return 0;
    auto got = hop_body_->read_at(body_offset_, reinterpret_cast<std::uint8_t*>(buffer), size);
    if (!got) {
        // curl would only report an aborted callback; perform() puts this reason in its place.
        body_failure_ = got.message();
        return CURL_READFUNC_ABORT;
    }
    body_offset_ += *got;
    return *got;
}

bool Transfer::is_paused() {
    std::lock_guard lock(mutex_);
    return paused_;
}

// False ends the hop: no byte has moved either way for the stall limit.
bool Transfer::on_progress(std::uint64_t sent) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t total = hop_body_ ? hop_body_->size() : 0;
    // A body held back for the page's reader is no silence of the server.
    if (sent != last_sent_ || arrived_ != last_arrived_ || is_paused()) {
        last_sent_ = sent;
        last_arrived_ = arrived_;
        last_moved_ = now;
    }
    // Reports are at least 100 ms apart, except that the complete body is reported at once;
    // reported_ keeps the same count from going out twice in a row.
    if (hop_body_ && options_.progress && sent != reported_ &&
        (sent == total || now - last_reported_ >= std::chrono::milliseconds(100))) {
        reported_ = sent;
        last_reported_ = now;
        options_.progress(nlohmann::json{{"sent", sent}, {"total", total}});
    }
    // With a stall_limit of 30 s and an answer_wait of 120 s, silence may last 30 s while the body
    // goes out, 120 s once it is sent and no head has come, and 30 s again after the head.
    const bool body_going_out = sent < total && !head_sent_;
    const bool awaiting_head = !body_going_out && !head_sent_;
    const std::chrono::milliseconds limit =
        awaiting_head ? std::max(options_.stall_limit, options_.answer_wait) : options_.stall_limit;
    if (now - last_moved_ < limit) return true;
    body_failure_ = body_going_out ? "the request body stalled: no data went out for " + duration_text(limit)
                                   : "the answer stalled: no data came back for " + duration_text(limit);
    return false;
}

size_t Transfer::header_callback(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count));
    return size * count;
}

size_t Transfer::write_callback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->on_body(data, size * count);
}

void Transfer::on_header_line(std::string_view line) {
    arrived_ += line.size();
    if (head_sent_) return;  // trailers
    if (line.starts_with("HTTP/")) {
        // Headers of an interim response must not mix into those of the response after it.
        hop_headers_.clear();
        return;
    }
    if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return;  // an interim response; the real one follows
        // A redirect status without Location reaches the caller as an ordinary answer. With it,
        // perform() takes the target from hop_headers_ after the hop.
        if (is_redirect_status(status) && has_header(hop_headers_, "Location")) {
            redirect_status_ = status;
            return;
        }
        head_sent_ = true;
        // The headers can be moved out, since head_sent_ keeps later lines from touching them.
        on_head_(ResponseHead{status, status_text(status), hop_url_, std::move(hop_headers_)});
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !hop_headers_.empty()) {
        // A continuation line: "X-A: one" followed by " two" gives the value "one two".
        hop_headers_.back().second += " " + latin1_to_utf8(trim(line));
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    hop_headers_.emplace_back(latin1_to_utf8(trim(line.substr(0, colon))),
                              latin1_to_utf8(trim(line.substr(colon + 1))));
}

// Hands data to a waiting reader or stores it for read(). The limit is tested before the append,
// so the buffer can pass it by one callback's data.
size_t Transfer::on_body(const char* data, size_t size) {
    // A redirect's own body is of no use; stopping here ends the hop.
    if (redirect_status_ != 0) return 0;
    std::unique_lock lock(mutex_);
    if (cancelled_) return 0;  // curl ends the transfer with a write error
    if (!reader_ && buffered_.size() >= kBodyBufferLimit) {
        // curl keeps these bytes and offers them again once resumed.
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    arrived_ += size;
    buffered_.insert(buffered_.end(), data, data + size);
    if (reader_) {
        // A reader takes one chunk. It is removed and the lock released before the call, because
        // it may call read() again, which needs both.
        ChunkFn reader = std::move(reader_);
        reader_ = nullptr;
        Bytes chunk = std::move(buffered_);
        buffered_ = Bytes();
        lock.unlock();
        reader(std::move(chunk));
    }
    return size;
}

// Clears the pause as it reports it, so that perform() resumes curl once per pause.
bool Transfer::resume_wanted() {
    std::lock_guard lock(mutex_);
    if (!paused_ || cancelled_ || (buffered_.size() >= kBodyBufferLimit && !reader_)) return false;
    paused_ = false;
    return true;
}

// Sends one hop and waits for its end. An empty optional means the final answer has been
// delivered, a request is the redirect to follow, and an error ends the whole transfer.
Result<std::optional<HttpRequest>> Transfer::perform(CURLM* multi, const HttpRequest& hop) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return make_error(std::string(kTransportFailure) + ": out of memory");
    easy_ = easy.get();
    // One object serves all hops, so what the last hop left must be reset. head_sent_ is not,
    // because the hop that sets it is the last.
    hop_url_ = hop.url.href;
    hop_headers_.clear();
    redirect_status_ = 0;
    hop_body_ = hop.body.get();
    body_offset_ = 0;
    body_failure_.reset();
    last_sent_ = 0;
    arrived_ = 0;
    last_arrived_ = 0;
    reported_ = 0;
    last_moved_ = std::chrono::steady_clock::now();
    last_reported_ = {};

    // POST and PUT count even without a body, so that they declare a length of 0.
    const bool sends_body = hop.body || hop.method == "POST" || hop.method == "PUT";
    std::unique_ptr<curl_slist, ListDeleter> headers(header_list(hop, sends_body));
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, hop.url.href.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed here, by the page's rules
    curl_easy_setopt(e, CURLOPT_PROXY, "");           // never a proxy, not even from the environment
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // No time-out of our own: curl's 300 s default would cut slow connects.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // Called about once a second even while nothing moves: the stall watch.
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Decoded as the page's fetch would, unless the page asked for an encoding itself.
    if (!has_header(hop.headers, "Accept-Encoding")) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (hop.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (sends_body) {
            // Read piece by piece as it goes out, files straight from the disk.
            const curl_off_t size = hop.body ? static_cast<curl_off_t>(hop.body->size()) : 0;
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::read_callback);
            curl_easy_setopt(e, CURLOPT_READDATA, this);
            curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::seek_callback);
            curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        }
        // Replaces only the method's name. A PUT is sent the way curl sends a POST, and a DELETE
        // without a body the way it sends a GET.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    curl_multi_add_handle(multi, e);
    CURLcode code = CURLE_OK;
    bool done = false;
    bool cancelled = false;
    while (!done) {
        if (resume_wanted()) {
            last_moved_ = std::chrono::steady_clock::now();  // the wait for the reader was no stall
            // Done here and not in read(), because two threads must not use an easy handle at
            // once. curl may call on_body() from inside this call, so mutex_ must be free.
            curl_easy_pause(e, CURLPAUSE_CONT);
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        if (done) break;
        {
            std::lock_guard lock(mutex_);
            cancelled = cancelled_;
        }
        if (cancelled) break;
        // Waits for traffic, for a wakeup from read() or cancel(), or for one second, so that the
        // stall check keeps running on a silent connection.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, e);
    easy_ = nullptr;
    hop_body_ = nullptr;

    // A cancel noticed by a callback shows up as a curl error with `cancelled` still false, so the
    // flag is read again. A hop that ended well stays a success even if a cancel came late.
    if (!done || code != CURLE_OK) {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
    }
    if (cancelled) return make_error(std::string(kRequestCanceled));
    // on_body() refused the redirect's body on purpose, which curl reports as a write error.
    if (code == CURLE_WRITE_ERROR && redirect_status_ != 0) code = CURLE_OK;
    if (code != CURLE_OK && body_failure_) return wrap_error(kTransportFailure, *body_failure_);
    if (code != CURLE_OK) {
        return wrap_error(kTransportFailure, error_text[0] ? error_text : curl_easy_strerror(code));
    }
    if (redirect_status_ == 0) return std::optional<HttpRequest>();
    // Resolved here, not by curl: curl only works the target out for a hop it read to the end.
    auto target = resolve_url(hop.url.href, *find_header(hop_headers_, "Location"));
    if (!target) return wrap_error(std::string(kTransportFailure) + ": invalid redirect location", target.message());
    auto next = follow_redirect(hop, redirect_status_, *target);
    if (!next) return wrap_error(kTransportFailure, next.message());
    // Checked at each redirect, before anything is sent to the target; a null scope_ skips the
    // check.
    if (scope_ && !scope_->allows(next->url)) {
        return make_error("url not allowed on the configured scope: " + next->url.href);
    }
    return std::optional<HttpRequest>(std::move(*next));
}

void Transfer::run(HeadFn on_head) {
    on_head_ = std::move(on_head);
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard lock(mutex_);
        multi_ = multi;
    }

    Status outcome = ok_status();
    if (multi == nullptr) outcome = make_error(std::string(kTransportFailure) + ": out of memory");
    HttpRequest hop = request_;
    // `redirects` counts those already followed. With a limit of 20, the 21st request may still
    // bring the answer, but another redirect from it is an error.
    for (int redirects = 0; outcome.ok(); ++redirects) {
        auto next = perform(multi, hop);
        if (!next) {
            outcome = next.error();
        } else if (!next->has_value()) {
            break;
        } else if (redirects == kMaxRedirects) {
            outcome = make_error(std::string(kTransportFailure) + ": too many redirects");
        } else {
            hop = std::move(**next);
        }
    }

    {
        // Cleared under the lock before the cleanup, so that read() and cancel() cannot wake a
        // freed handle.
        std::lock_guard lock(mutex_);
        multi_ = nullptr;
    }
    if (multi != nullptr) curl_multi_cleanup(multi);
    finish(outcome);
}

void Transfer::finish(const Status& outcome) {
    // Without a head, the error goes to on_head_ and not to a reader; failure_ keeps it for a
    // later read().
    if (!head_sent_) {
        head_sent_ = true;
        const std::string message = outcome.ok() ? std::string(kTransportFailure) + ": no response" : outcome.message();
        {
            std::lock_guard lock(mutex_);
            failure_ = message;
        }
        on_head_(make_error(message));
        return;
    }
    ChunkFn reader;
    {
        std::lock_guard lock(mutex_);
        if (outcome.ok()) {
            body_done_ = true;
        } else {
            failure_ = outcome.message();
        }
        // Taken out under the lock, so that finish() and cancel() cannot both call the same
        // reader.
        reader = std::move(reader_);
        reader_ = nullptr;
    }
    if (!reader) return;
    if (outcome.ok()) {
        // An empty chunk marks the end of the body.
        reader(Bytes());
    } else {
        reader(outcome.error());
    }
}

// Answers at once if it can, and otherwise leaves the reader for on_body(), finish() or cancel().
// The order of the tests matters: buffered bytes come before a failure or the end, so what arrived
// before a broken connection is still delivered.
void Transfer::read(ChunkFn on_chunk) {
    std::unique_lock lock(mutex_);
    if (reader_) {
        lock.unlock();
        on_chunk(make_error("a read of this body is already in progress"));
        return;
    }
    if (cancelled_) {
        lock.unlock();
        on_chunk(make_error(std::string(kRequestCanceled)));
        return;
    }
    if (!buffered_.empty()) {
        Bytes chunk = std::move(buffered_);
        buffered_ = Bytes();
        // The emptied buffer has room again, so a paused hop is woken and resumes on run()'s
        // thread. Once run() is over, multi_ is null.
        if (paused_ && multi_) curl_multi_wakeup(multi_);
        lock.unlock();
        on_chunk(std::move(chunk));
        return;
    }
    if (failure_) {
        const std::string message = *failure_;
        lock.unlock();
        on_chunk(make_error(message));
        return;
    }
    if (body_done_) {
        lock.unlock();
        on_chunk(Bytes());
        return;
    }
    reader_ = std::move(on_chunk);
    if (paused_ && multi_) curl_multi_wakeup(multi_);
}

// Does nothing after a failure or an earlier cancel. Otherwise a waiting reader gets its error
// here, and the wakeup lets perform() see the flag without waiting out its poll.
void Transfer::cancel() {
    ChunkFn reader;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || failure_) return;
        cancelled_ = true;
        buffered_ = Bytes();
        reader = std::move(reader_);
        reader_ = nullptr;
        if (multi_) curl_multi_wakeup(multi_);
    }
    if (reader) reader(make_error(std::string(kRequestCanceled)));
}

}  // namespace qv::shell
