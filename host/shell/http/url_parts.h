// A URL split into the parts that URL patterns match, as libcurl parses it.
//
// The request later leaves with `href`, curl's own serialisation of the same
// parse, so the parts a scope checked are the parts curl connects to.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::shell {

struct UrlParts {
    std::string protocol;  // lower case, without ":"
    std::string username;
    std::string password;
    std::string hostname;  // ASCII lower case; "[...]" for IPv6
    std::string port;      // empty for the scheme's default port
    std::string pathname;
    std::string search;    // without "?"
    std::string hash;      // without "#"
    std::string href;      // the whole URL, normalised
};

// Parses an absolute URL. URLs without an authority ("mailto:...",
// "tel:...") keep everything after the scheme as their pathname.
Result<UrlParts> parse_url(std::string_view url);

// A reference such as a Location header's value, made absolute against `base`.
Result<std::string> resolve_url(const std::string& base, const std::string& reference);

// Same scheme, host and port: the test for what counts as another site
// when a redirect leaves the one the request was meant for.
bool same_origin(const UrlParts& a, const UrlParts& b);

}  // namespace qv::shell
