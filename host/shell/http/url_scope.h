// The URLs a facility may reach: a list of URL patterns in the string form
// of the WHATWG URL Pattern standard, matched part by part against a parsed
// URL, never against the URL's text.
//
// Supported syntax: literal text, "*" (any run of characters within the part
// where it stands) and "\" escapes. Named groups, regular expressions and
// modifiers are refused when the scope is built. Parts the pattern leaves
// out follow the standard's string form, with one deliberate narrowing: a
// pattern without user info matches only URLs without user info, and a
// pattern without a port only the scheme's default port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/http/url_parts.h"

namespace qv::shell {

// One part of a pattern: literal runs with a "*" between each two.
struct PartPattern {
    std::vector<std::string> literals;

    bool matches(std::string_view text) const;
};

struct UrlPattern {
    std::string source;
    PartPattern protocol, username, password, hostname, port, pathname, search, hash;

    bool matches(const UrlParts& url) const;
};

Result<UrlPattern> parse_url_pattern(std::string_view pattern);

class UrlScope {
public:
    // Fails on the first pattern that cannot be parsed, naming it.
    static Result<UrlScope> from_patterns(const std::vector<std::string>& patterns);

    bool allows(const UrlParts& url) const;
    // A URL that does not parse is not allowed.
    bool allows(std::string_view url) const;

private:
    std::vector<UrlPattern> patterns_;
};

}  // namespace qv::shell
