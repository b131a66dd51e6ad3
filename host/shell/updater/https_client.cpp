/*
 * Fetches short texts into memory and downloads larger files to an open descriptor, both with
 * libcurl. new_handle sets up the rules the two share, chiefly HTTPS only, with plain HTTP open to
 * this machine alone and only on request. The write callbacks stop a transfer by returning less
 * than they were given and note why in their sink. For that reason the callers look at the sink
 * before they look at curl's own result code.
 */
#include "shell/updater/https_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include "common/files.h"

namespace qv::shell {

namespace {

// 8 * 1024 * 1024 is 8388608 bytes. It bounds the text as it is collected, after curl has undone
// any compression.
constexpr size_t max_text_size = 8 * 1024 * 1024;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Returns null if curl cannot create a handle. curl keeps the pointer to the error buffer, so the
// buffer needs CURL_ERROR_SIZE bytes and must last until the transfer is done.
CurlHandle new_handle(const std::string& url, const HttpsOptions& options, char* error_buffer) {
    static std::once_flag global_init;
    // The global setup has to come before the first handle, and call_once makes threads that
    // arrive together wait for it.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle curl(curl_easy_init());
    if (!curl) return curl;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Both the option and a loopback address are needed. Any other http URL takes the branch
    // below, where curl refuses its scheme.
    if (options.allow_loopback_http && is_loopback_http_url(url)) {
        // A redirect could lead anywhere over plain HTTP, so none is followed.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    } else {
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        // Without this a server reached over HTTPS could send the transfer on to plain HTTP.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    }
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host in the URL, besides being issued by
    // a known authority.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    // Keeps curl from using signals for its timeouts, which does not go well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // No overall time limit for a large download, but a stalled one ends.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the line above: less than one byte a second for 60 seconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // curl does not fill the buffer for every failure. network_error looks at the first byte to
    // decide between this text and the general one for the code.
    error_buffer[0] = '\0';
    return curl;
}

Error network_error(CURLcode code, const char* error_buffer) {
    return wrap_error("network error", std::string("curl: ") + (error_buffer[0] ? error_buffer : curl_easy_strerror(code)));
}

struct TextSink {
    std::string body;
    bool too_large = false;
};

size_t collect_text(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    const size_t length = size * count;
    // Checked before the text is added, so the body never grows past the limit; exactly 8 MiB
    // still passes.
    if (sink->body.size() + length > max_text_size) {
        sink->too_large = true;
        // Taking fewer bytes than offered makes curl end the transfer with a write error; the flag
        // tells this case from others.
        return 0;
    }
    sink->body.append(data, length);
    return length;
}

// What write_to_file needs during one download. A write_errno other than zero means that the disk,
// not the network, ended it.
struct FileSink {
    CURL* curl;
    int fd;
    const DownloadListener* listener;
    bool started = false;
    int write_errno = 0;

    // Runs its body once, however often it is called. The first call comes with the first bytes,
    // when the headers are in and the length is known if the server gave one; curl reports -1
    // otherwise and the listener gets no value.
    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (listener->started) {
            listener->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                          : std::nullopt);
        }
    }
};

size_t write_to_file(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t length = size * count;
    sink->start();
    size_t written = 0;
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted write is repeated.
    while (written < length) {
        ssize_t n = ::write(sink->fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            sink->write_errno = errno;
            return 0;
        }
        written += static_cast<size_t>(n);
    }
    // Told after the whole chunk is written, with the size of this chunk and not the total so far.
    if (sink->listener->chunk) sink->listener->chunk(length);
    return length;
}

}  // namespace

bool is_https_url(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

bool is_loopback_http_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* text = nullptr;
        // A part that the URL lacks is reported as an error code, which becomes nullopt here.
        if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK) return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    };
    if (part(CURLUPART_USER)) return false;
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || *scheme != "http" || !host) return false;
    std::string name = *host;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

// An answer such as 404 is not an error here: the caller gets it with its status and has to check
// that.
Result<HttpsResponse> fetch_text(const std::string& url, const HttpsOptions& options) {
    char error_buffer[CURL_ERROR_SIZE];
    CurlHandle curl = new_handle(url, options, error_buffer);
    if (!curl) return make_error("network error: curl: could not create a request");
    // curl does not copy the list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    TextSink sink;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect_text);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(curl.get());
    // Comes before the result code, which would only speak of a failed write.
    if (sink.too_large) return make_error("the response is larger than 8 MiB");
    if (code != CURLE_OK) return network_error(code, error_buffer);
    HttpsResponse response;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
}

// Writes at the descriptor's current position and leaves it open. After an error, the file may
// hold the part that had already arrived.
Status download_to_fd(const std::string& url, int fd, const HttpsOptions& options, const DownloadListener& listener) {
    char error_buffer[CURL_ERROR_SIZE];
    CurlHandle curl = new_handle(url, options, error_buffer);
    if (!curl) return make_error("network error: curl: could not create a request");
    FileSink sink{curl.get(), fd, &listener};
    // Makes curl fail on a status of 400 or above, so the text of an error page does not end up in
    // the file as the download.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(curl.get());
    if (sink.write_errno != 0) return wrap_error("could not write the download", os_error_text(sink.write_errno));
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        return make_error("the server answered with HTTP status " + std::to_string(status));
    }
    if (code != CURLE_OK) return network_error(code, error_buffer);
    sink.start();  // an empty body still has a beginning
    return ok_status();
}

}  // namespace qv::shell
