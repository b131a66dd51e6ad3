// How a request changes when the server redirects it, as the page's own
// fetch would follow it.
#pragma once

#include <string_view>

#include "common/result.h"
#include "shell/http/http_request.h"

namespace qv::shell {

// Redirects are followed at most this many times per request.
inline constexpr int kMaxRedirects = 20;

bool is_redirect_status(long status);

// The request to send to `location` (absolute, as curl resolved it) after a
// redirect with `status`: 303, and 301 or 302 after a POST, turn into a GET
// without a body; the Authorization header stays behind when the redirect
// leaves the origin.
Result<HttpRequest> follow_redirect(const HttpRequest& request, long status, std::string_view location);

}  // namespace qv::shell
