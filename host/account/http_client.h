// One HTTP request on libcurl, for the account and session requests.
//
// Every request carries a sign-in code or a bearer token, so a URL is
// refused before anything is sent unless it is HTTPS, or plain HTTP to a
// loopback address (the local stand-in of the web API). Redirects are not
// followed, so no credential travels on to a host it was not meant for.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace qv::account {

// A stalled server must not hang sign-in or an analysis for ever.
struct RequestLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    std::chrono::milliseconds total{std::chrono::seconds(60)};
};

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::string> headers;  // "name: value"
    std::string body;                  // sent when method is POST
};

struct HttpReply {
    long status = 0;
    std::string content_type;  // of the final response, "" when it named none
    std::string body;
    // Set when the status and headers arrived but the body broke off.
    std::optional<std::string> body_error;
};

// What became of a request. The error of one that was never sent, or that
// got no reply, follows "builder error" or "error sending request for url
// (...)"; `unreached` says which: true where the network did not carry the
// request (no connection, or none that lasted until the reply's status
// came), false where it was refused before anything was sent or a reply
// came.
struct SentRequest {
    Result<HttpReply> reply;
    bool unreached = false;
};

SentRequest send_request(const HttpRequest& request, const RequestLimits& limits);

// The text of a decoding failure of a success reply.
inline constexpr const char* kDecodeErrorText = "error decoding response body";

}  // namespace qv::account
