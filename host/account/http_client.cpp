/*
 * Checks a URL, runs one blocking libcurl transfer for it and sorts the outcome into a reply, a
 * refusal or a failure to reach the server. The URL check comes first, so a refused URL never gets
 * as far as a transfer handle. During the transfer the two callbacks fill one Transfer on the
 * caller's stack, and its header state later decides whether a broken transfer still counts as a
 * reply.
 */
#include "account/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace qv::account {
namespace {

// Global setup must run once for the process, and requests may start on several threads; call_once
// makes the others wait until it is done.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool is_loopback_host(const std::string& host) {
    const std::string name = lower(host);
    // The IPv6 form is compared with its brackets because libcurl returns the host of such a URL
    // with them.
    if (name == "localhost" || name == "[::1]") return true;
    in_addr address{};
    // Only a full dotted address parses, so a name such as 127.example.com is turned down here and
    // not taken for loopback by its first label.
    if (inet_pton(AF_INET, name.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// Parsing with libcurl's own URL parser keeps the check in step with how the transfer will read
// the same string. On failure the reason goes into error and nothing is returned.
std::optional<UrlParts> parse_url(const std::string& url, std::string& error) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle) {
        error = "out of memory";
        return std::nullopt;
    }
    if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        error = curl_url_strerror(rc);
        return std::nullopt;
    }
    UrlParts parts;
    // A part that libcurl does not report stays empty, which check_url then refuses as a missing
    // host or an unsupported scheme.
    for (auto [part, out] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), part, &text, 0) == CURLUE_OK && text) *out = text;
        curl_free(text);
    }
    return parts;
}

struct Transfer {
    HttpReply reply;
    bool headers_done = false;  // the final response's header block is complete
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    // Called once per chunk, so it appends. Returning fewer bytes than were given would make
    // libcurl abort the transfer.
    static_cast<Transfer*>(user)->reply.body.append(data, size * count);
    return size * count;
}

// libcurl passes one header line per call, not null-terminated, with its line ending. The empty
// line that closes a header block is what marks the headers as complete.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response begins (after an interim 1xx one): forget the last.
        transfer.reply.content_type.clear();
        transfer.headers_done = false;
    } else if (line.empty()) {
        transfer.headers_done = true;
    } else if (lower(line.substr(0, 13)) == "content-type:") {
        std::string value = line.substr(13);
        // For a value of blanks only, the search yields npos and the erase empties the string.
        value.erase(0, value.find_first_not_of(" \t"));
        transfer.reply.content_type = value;
    }
    return size * count;
}

// The URL's parts when it may carry a credential, else the builder error.
Result<UrlParts> check_url(const std::string& url) {
    std::string error;
    auto parts = parse_url(url, error);
    if (!parts) return make_error("builder error: " + error + " (" + url + ")");
    if (parts->host.empty()) return make_error("builder error: URL has no host (" + url + ")");
    if (parts->scheme == "https") return *parts;
    if (parts->scheme == "http") {
        if (is_loopback_host(parts->host)) return *parts;
        return make_error("builder error: plain http is allowed only to a loopback address, use https (" + url + ")");
    }
    return make_error("builder error: unsupported URL scheme " + parts->scheme + " (" + url + ")");
}

}  // namespace

SentRequest send_request(const HttpRequest& request, const RequestLimits& limits) {
    auto url = check_url(request.url);
    // False for unreached: the request was refused here, so the network is not to blame.
    if (!url) return {url.error(), false};
    init_curl_once();

    // Used for a failed handle as well as a failed transfer; both are reported as unreached.
    const auto send_error = [&] {
        return SentRequest{make_error("error sending request for url (" + request.url + ")"), true};
    };
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return send_error();

    curl_slist* header_list = nullptr;
    for (const auto& header : request.headers) header_list = curl_slist_append(header_list, header.c_str());
    // Small bodies: no "Expect: 100-continue" round trip.
    header_list = curl_slist_append(header_list, "Expect:");
    // libcurl does not copy the list, so it has to live until the transfer has finished.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, &curl_slist_free_all);

    Transfer transfer;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx reply is returned to the caller as it is, with its own status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so request.body must stay unchanged until the perform
        // call returns. The explicit size lets the body contain null bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // Plain HTTP goes only to loopback; a proxy in between would see the
    // credential in the clear.
    if (url->scheme == "http") curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
    if (rc != CURLE_OK) {
        // A failed transfer counts as a reply only once a final header block is complete. If the
        // connection drops after an interim 100, the status is below 200; if it drops amid the
        // headers of a following 200, headers_done is false again. Both are send errors.
        if (!transfer.headers_done || transfer.reply.status < 200) return send_error();
        // For example, a 200 whose body runs into the total time limit keeps its status, its
        // headers and the part of the body received, and callers must look at body_error before
        // using that body.
        transfer.reply.body_error = "error reading response body for url (" + request.url + ")";
    }
    return {std::move(transfer.reply), false};
}

}  // namespace qv::account
