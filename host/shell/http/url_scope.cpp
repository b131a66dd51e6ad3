#include "shell/http/url_scope.h"

#include <optional>

namespace qv::shell {
namespace {

// A pattern character and whether a "\" made it literal.
struct Unit {
    char c;
    bool escaped;
};
using Units = std::vector<Unit>;

bool is(const Unit& unit, char c) { return !unit.escaped && unit.c == c; }

Result<Units> tokenize(std::string_view pattern) {
    Units units;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (i + 1 == pattern.size()) return make_error("trailing \"\\\"");
            units.push_back({pattern[++i], true});
        } else {
            units.push_back({pattern[i], false});
        }
    }
    return units;
}

// Index of the first unescaped character of `stops` at or after `from`.
size_t find_any(const Units& units, size_t from, std::string_view stops) {
    for (size_t i = from; i < units.size(); ++i) {
        if (!units[i].escaped && stops.find(units[i].c) != std::string_view::npos) return i;
    }
    return units.size();
}

Units slice(const Units& units, size_t from, size_t to) {
    return Units(units.begin() + static_cast<std::ptrdiff_t>(from),
                 units.begin() + static_cast<std::ptrdiff_t>(to));
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Result<PartPattern> compile_part(const Units& units, bool fold_case) {
    PartPattern part;
    part.literals.emplace_back();
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        if (!unit.escaped) {
            if (unit.c == '*') {
                if (i + 1 < units.size() && (is(units[i + 1], '+') || is(units[i + 1], '?'))) {
                    return make_error("modifiers are not supported");
                }
                part.literals.emplace_back();
                continue;
            }
            if (unit.c == '(' || unit.c == ')' || unit.c == '{' || unit.c == '}') {
                return make_error("groups are not supported");
            }
            if (unit.c == ':' && i + 1 < units.size() && !units[i + 1].escaped &&
                is_name_start(units[i + 1].c)) {
                return make_error("named groups are not supported");
            }
        }
        part.literals.back().push_back(fold_case ? lower(unit.c) : unit.c);
    }
    return part;
}

PartPattern literal(std::string text) { return PartPattern{{std::move(text)}}; }
PartPattern any() { return PartPattern{{"", ""}}; }

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::string> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return std::nullopt;
}

Result<UrlPattern> parse_units(const Units& units, std::string_view source) {
    UrlPattern pattern;
    pattern.source = std::string(source);

    const size_t colon = find_any(units, 0, ":");
    if (colon == 0 || colon == units.size()) return make_error("no scheme");
    auto protocol = compile_part(slice(units, 0, colon), true);
    if (!protocol) return protocol.error();
    pattern.protocol = *protocol;
    const std::string scheme =
        pattern.protocol.literals.size() == 1 ? pattern.protocol.literals[0] : std::string();

    pattern.username = literal("");
    pattern.password = literal("");
    pattern.hostname = literal("");
    pattern.port = literal("");

    size_t pos = colon + 1;
    const bool has_authority = pos + 1 < units.size() && is(units[pos], '/') && is(units[pos + 1], '/');
    if (has_authority) {
        pos += 2;
        const size_t authority_end = find_any(units, pos, "/?#");
        Units authority = slice(units, pos, authority_end);
        pos = authority_end;

        size_t at = authority.size();
        for (size_t i = 0; i < authority.size(); ++i) {
            if (is(authority[i], '@')) at = i;
        }
        if (at != authority.size()) {
            const Units userinfo = slice(authority, 0, at);
            const size_t split = find_any(userinfo, 0, ":");
            auto username = compile_part(slice(userinfo, 0, split), false);
            if (!username) return username.error();
            pattern.username = *username;
            if (split != userinfo.size()) {
                auto password = compile_part(slice(userinfo, split + 1, userinfo.size()), false);
                if (!password) return password.error();
                pattern.password = *password;
            }
            authority = slice(authority, at + 1, authority.size());
        }

        size_t host_end = 0;
        if (!authority.empty() && is(authority[0], '[')) {
            host_end = find_any(authority, 0, "]");
            if (host_end == authority.size()) return make_error("unclosed \"[\"");
            ++host_end;
        } else {
            host_end = find_any(authority, 0, ":");
        }
        auto hostname = compile_part(slice(authority, 0, host_end), true);
        if (!hostname) return hostname.error();
        pattern.hostname = *hostname;
        if (host_end < authority.size()) {
            if (!is(authority[host_end], ':')) return make_error("unexpected text after the host");
            auto port = compile_part(slice(authority, host_end + 1, authority.size()), false);
            if (!port) return port.error();
            pattern.port = *port;
            const auto standard = default_port(scheme);
            if (standard && pattern.port.literals == std::vector<std::string>{*standard}) {
                pattern.port = literal("");
            }
        }

        if (pos == units.size()) {
            pattern.pathname = any();
        } else if (is(units[pos], '/')) {
            const size_t path_end = find_any(units, pos, "?#");
            auto pathname = compile_part(slice(units, pos, path_end), false);
            if (!pathname) return pathname.error();
            pattern.pathname = *pathname;
            pos = path_end;
        } else {
            pattern.pathname = literal(is_special_scheme(scheme) ? "/" : "");
        }
    } else {
        const size_t path_end = find_any(units, pos, "?#");
        auto pathname = compile_part(slice(units, pos, path_end), false);
        if (!pathname) return pathname.error();
        pattern.pathname = *pathname;
        pos = path_end;
    }

    pattern.search = any();
    pattern.hash = any();
    if (pos < units.size() && is(units[pos], '?')) {
        const size_t search_end = find_any(units, pos + 1, "#");
        auto search = compile_part(slice(units, pos + 1, search_end), false);
        if (!search) return search.error();
        pattern.search = *search;
        pos = search_end;
    } else if (pos < units.size()) {
        pattern.search = literal("");
    }
    if (pos < units.size()) {
        auto hash = compile_part(slice(units, pos + 1, units.size()), false);
        if (!hash) return hash.error();
        pattern.hash = *hash;
    }
    return pattern;
}

}  // namespace

bool PartPattern::matches(std::string_view text) const {
    if (literals.size() == 1) return text == literals[0];
    const std::string& first = literals.front();
    const std::string& last = literals.back();
    if (text.size() < first.size() + last.size()) return false;
    if (!text.starts_with(first) || !text.ends_with(last)) return false;
    // Between the fixed ends every wildcard is free, so taking each middle
    // literal at its leftmost place leaves the most room for the rest.
    std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
    for (size_t i = 1; i + 1 < literals.size(); ++i) {
        const size_t at = middle.find(literals[i]);
        if (at == std::string_view::npos) return false;
        middle.remove_prefix(at + literals[i].size());
    }
    return true;
}

bool UrlPattern::matches(const UrlParts& url) const {
    return protocol.matches(url.protocol) && username.matches(url.username) &&
           password.matches(url.password) && hostname.matches(url.hostname) &&
           port.matches(url.port) && pathname.matches(url.pathname) &&
           search.matches(url.search) && hash.matches(url.hash);
}

Result<UrlPattern> parse_url_pattern(std::string_view pattern) {
    auto units = tokenize(pattern);
    if (!units) return wrap_error("invalid URL pattern \"" + std::string(pattern) + "\"", units.message());
    auto parsed = parse_units(*units, pattern);
    if (!parsed) return wrap_error("invalid URL pattern \"" + std::string(pattern) + "\"", parsed.message());
    return parsed;
}

Result<UrlScope> UrlScope::from_patterns(const std::vector<std::string>& patterns) {
    UrlScope scope;
    for (const std::string& text : patterns) {
        auto pattern = parse_url_pattern(text);
        if (!pattern) return pattern.error();
        scope.patterns_.push_back(std::move(*pattern));
    }
    return scope;
}

bool UrlScope::allows(const UrlParts& url) const {
    for (const UrlPattern& pattern : patterns_) {
        if (pattern.matches(url)) return true;
    }
    return false;
}

bool UrlScope::allows(std::string_view url) const {
    auto parts = parse_url(url);
    return parts && allows(*parts);
}

}  // namespace qv::shell
