#include "shell/http/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace qv::shell {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An absent part reads as empty, as it does in a WHATWG URL.
std::string get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string value = text;
    curl_free(text);
    return value;
}

// curl only parses URLs with an authority. A URL like "mailto:a@b" has
// none, so nothing in it can name another host: the scheme (validated by
// curl) and an opaque remainder are all there is.
Result<UrlParts> parse_opaque_url(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return make_error("not an absolute URL");
    const std::string scheme = ascii_lower(std::string(url.substr(0, colon)));
    if (scheme == "http" || scheme == "https" || scheme == "file") {
        return make_error("URL without a host");
    }
    UrlHandle check(curl_url());
    if (!check || curl_url_set(check.get(), CURLUPART_SCHEME, scheme.c_str(),
                               CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return make_error("invalid URL scheme");
    }
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("/")) return make_error("malformed URL");
    for (unsigned char c : rest) {
        if (c <= 0x20 || c == 0x7f) return make_error("malformed URL");
    }
    UrlParts parts;
    parts.protocol = scheme;
    parts.href = scheme + ":" + std::string(rest);
    const auto hash_at = rest.find('#');
    if (hash_at != std::string_view::npos) {
        parts.hash = std::string(rest.substr(hash_at + 1));
        rest = rest.substr(0, hash_at);
    }
    const auto search_at = rest.find('?');
    if (search_at != std::string_view::npos) {
        parts.search = std::string(rest.substr(search_at + 1));
        rest = rest.substr(0, search_at);
    }
    parts.pathname = std::string(rest);
    return parts;
}

}  // namespace

Result<UrlParts> parse_url(std::string_view url) {
    UrlHandle handle(curl_url());
    if (!handle) return make_error("out of memory");
    const std::string text(url);
    const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    // curl reads "scheme:" without "//" as missing slashes.
    if (rc == CURLUE_BAD_SLASHES || rc == CURLUE_NO_HOST) return parse_opaque_url(url);
    if (rc != CURLUE_OK) return make_error(curl_url_strerror(rc));

    UrlParts parts;
    parts.protocol = get_part(handle.get(), CURLUPART_SCHEME);
    parts.username = get_part(handle.get(), CURLUPART_USER);
    parts.password = get_part(handle.get(), CURLUPART_PASSWORD);
    parts.hostname = ascii_lower(get_part(handle.get(), CURLUPART_HOST));
    parts.port = get_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    parts.pathname = get_part(handle.get(), CURLUPART_PATH);
    parts.search = get_part(handle.get(), CURLUPART_QUERY);
    parts.hash = get_part(handle.get(), CURLUPART_FRAGMENT);
    parts.href = get_part(handle.get(), CURLUPART_URL);
    if (parts.hostname.empty() && parts.protocol != "file") return make_error("URL without a host");
    return parts;
}

Result<std::string> resolve_url(const std::string& base, const std::string& reference) {
    UrlHandle handle(curl_url());
    if (!handle) return make_error("out of memory");
    CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK) rc = curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return make_error(curl_url_strerror(rc));
    return get_part(handle.get(), CURLUPART_URL);
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
    return a.protocol == b.protocol && a.hostname == b.hostname && a.port == b.port;
}

}  // namespace qv::shell
