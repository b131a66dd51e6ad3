// The updater's HTTPS requests, with libcurl. Only HTTPS is spoken, also
// after a redirect, and the server's certificate and name are verified; the
// one exception, for builds with test seams, is a plain-HTTP feed on
// loopback (the local stand-in), which is fetched without redirects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace qv::shell {

// True for an absolute "https://" URL (the scheme in any case).
bool is_https_url(const std::string& url);

// True for a plain "http://" URL whose host is 127.0.0.1, [::1] or
// localhost, without user information.
bool is_loopback_http_url(const std::string& url);

struct HttpsOptions {
    std::string user_agent;
    // Trusted in place of the system's authorities when set (test feeds).
    std::filesystem::path ca_file;
    // Lets fetch_text read a plain-HTTP loopback URL (test seams only).
    bool allow_loopback_http = false;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
};

// Fetches a small text resource such as the release description. A failure
// to reach the server reads "network error: curl: <what curl said>".
Result<HttpsResponse> fetch_text(const std::string& url, const HttpsOptions& options);

struct DownloadListener {
    // Once, before the first bytes, with the announced length if any.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
};

// Streams the body into an open file. An HTTP error status is a failure.
Status download_to_fd(const std::string& url, int fd, const HttpsOptions& options, const DownloadListener& listener);

}  // namespace qv::shell
