/*
 * Decides which statuses redirect a request and builds the request for the next hop.
 */
#include "shell/http/redirect.h"

namespace qv::shell {

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<HttpRequest> follow_redirect(const HttpRequest& request, long status, std::string_view location) {
    auto target = parse_url(location);
    if (!target) return wrap_error("invalid redirect location", target.message());
    if (target->protocol != "http" && target->protocol != "https") {
        return make_error("redirect to a URL that is not HTTP");
    }

    // `request` itself stays unchanged, since its method and URL are still compared below.
    HttpRequest next = request;
    next.url = std::move(*target);
    // A PUT answered with 302 stays a PUT with its body, and a HEAD answered with 303 stays a
    // HEAD.
    const bool becomes_get = (status == 303 && request.method != "GET" && request.method != "HEAD") ||
                             ((status == 301 || status == 302) && request.method == "POST");
    if (becomes_get) {
        next.method = "GET";
        next.body.reset();
        // These headers describe the body and go with it.
        for (const char* name : {"Content-Type", "Content-Encoding", "Content-Language", "Content-Location"}) {
            remove_header(next.headers, name);
        }
    }
    if (!same_origin(request.url, next.url)) remove_header(next.headers, "Authorization");
    return next;
}

}  // namespace qv::shell
