/*
 * Turns the page's JSON arguments into an HttpRequest, or into an error that names what was
 * refused. read_fetch_request matches the URL against the scope, then runs the readers for method,
 * headers, body and answer wait in that order and stops at the first error, so the order decides
 * which message the page sees. The readers take an absent or null member as its default. Body
 * bytes are not in the JSON: it carries indexes into the blob list, and the bytes are moved out of
 * that list.
 */
#include "shell/http/http_request.h"

#include <cmath>

#include <algorithm>

namespace qv::shell {
namespace {

// Folds A to Z by hand, so the locale has no say and bytes outside ASCII must match exactly. The
// size check has to come first, because std::equal walks b for the whole length of a.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The empty case needs its own test, since all_of is true for an empty range. Spaces, colons,
// control characters and non-ASCII bytes all fail.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Narrows the view without copying. Blanks inside the text stay, and a text of blanks alone ends
// up empty, where the loops stop before front() or back() is called on nothing.
std::string_view trim_http_whitespace(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

Result<std::string> read_method(const nlohmann::json& args) {
    const auto found = args.find("method");
    if (found == args.end() || found->is_null()) return std::string("GET");
    if (!found->is_string()) return make_error("invalid request: method must be a string");
    std::string method = found->get<std::string>();
    // The request line is built from this text, so nothing but a token may pass.
    if (!is_token(method)) return make_error("invalid request: \"" + method + "\" is not a valid HTTP method");
    // Compared without regard to case, so "connect" is refused like "CONNECT".
    for (const char* name : {"CONNECT", "TRACE", "TRACK"}) {
        if (equals_ignoring_case(method, name)) {
            return make_error("invalid request: the method " + method + " is not allowed");
        }
    }
    // Returns the spelling of the list, so "put" becomes "PUT". The body check at the end of
    // read_fetch_request compares with "GET" and "HEAD" exactly and relies on this.
    for (const char* name : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}) {
        if (equals_ignoring_case(method, name)) return std::string(name);
    }
    // Method names are case-sensitive in HTTP, so one outside the list keeps its case: "patch"
    // stays "patch".
    return method;
}

// Keeps the order and any repeated names. One bad entry refuses the whole list.
Result<HttpHeaders> read_headers(const nlohmann::json& args) {
    HttpHeaders headers;
    const auto found = args.find("headers");
    if (found == args.end() || found->is_null()) return headers;
    if (!found->is_array()) return make_error("invalid request: headers must be a list of [name, value] pairs");
    for (const auto& pair : *found) {
        // The shape is tested before pair[0] and pair[1] are read; the order of these conditions
        // matters.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return make_error("invalid request: headers must be a list of [name, value] pairs");
        }
        const std::string name = pair[0].get<std::string>();
        const std::string value = pair[1].get<std::string>();
        // A line break in either would start a header, or a request, of its own.
        if (!is_token(name)) return make_error("invalid request: \"" + name + "\" is not a valid header name");
        // The explicit length of 3 keeps the NUL in the set; without it the literal would end
        // there and a NUL in a value would pass.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return make_error("invalid request: the value of header " + name + " contains a line break");
        }
        headers.emplace_back(name, std::string(trim_http_whitespace(value)));
    }
    // The length is the body's; a stated one that differed would corrupt the request.
    remove_header(headers, "Content-Length");
    return headers;
}

// Resolves {"$bytes": N} to blob N. Moving the blob out leaves its slot in the vector, so the
// other indexes stay valid. With two blobs, 0 and 1 are accepted and 2 is refused.
Result<Bytes> take_blob(const nlohmann::json& member, std::vector<Bytes>& blobs) {
    const auto index = member.is_object() ? member.find("$bytes") : member.end();
    // An unsigned index too large for int64 turns negative in the signed read and is refused
    // there, before the comparison with the list's size.
    if (index == member.end() || !index->is_number_integer() || index->get<std::int64_t>() < 0 ||
        index->get<size_t>() >= blobs.size()) {
        return make_error("invalid request: body must be a byte buffer");
    }
    return std::move(blobs[index->get<size_t>()]);
}

Result<std::shared_ptr<const RequestBody>> read_body(const nlohmann::json& args, std::vector<Bytes>& blobs,
                                                     const OpenBodyFile& open_file) {
    const auto body = args.find("body");
    const auto parts = args.find("bodyParts");
    const bool has_body = body != args.end() && !body->is_null();
    const bool has_parts = parts != args.end() && !parts->is_null();
    // Null counts as absent, so a null body next to a real bodyParts is accepted.
    if (has_body && has_parts) return make_error("invalid request: give either body or bodyParts, not both");
    if (has_body) {
        auto bytes = take_blob(*body, blobs);
        if (!bytes) return bytes.error();
        return RequestBody::of_bytes(std::move(*bytes));
    }
    // A null pointer means no body at all. An empty bodyParts list is different: it yields a
    // RequestBody without parts, which still counts as a body for GET and HEAD.
    if (!has_parts) return std::shared_ptr<const RequestBody>();
    if (!parts->is_array()) return make_error("invalid request: bodyParts must be a list");
    std::vector<RequestBody::Part> pieces;
    // The pieces keep the order of the list. When a later part fails, blobs already taken by
    // earlier parts stay moved out.
    for (const auto& part : *parts) {
        // The presence of "path" decides the kind of part, even if its value is null, which is
        // then refused as not a string.
        const auto path = part.is_object() ? part.find("path") : part.end();
        if (path != part.end()) {
            if (!path->is_string()) return make_error("invalid request: the path of a body part must be a string");
            // Calling an empty std::function would throw, so a missing opener becomes an ordinary
            // error here.
            if (!open_file) return make_error("invalid request: this request cannot send files");
            auto file = open_file(path->get<std::string>());
            if (!file) return file.error();
            pieces.emplace_back(std::move(*file));
            continue;
        }
        auto bytes = take_blob(part, blobs);
        if (!bytes) return bytes.error();
        pieces.emplace_back(std::move(*bytes));
    }
    return std::make_shared<const RequestBody>(std::move(pieces));
}

Result<std::chrono::milliseconds> read_answer_wait(const nlohmann::json& args) {
    const auto found = args.find("answerWaitMs");
    if (found == args.end() || found->is_null()) return std::chrono::milliseconds{0};
    // Seven days, which is 604800000 ms.
    constexpr std::int64_t kLongest = kLongestAnswerWait.count();
    // Clamped while still a count of milliseconds: a later conversion to a
    // finer clock could not hold the largest counts.
    if (found->is_number_unsigned()) {
        // The minimum is taken as unsigned, so the cast cannot overflow: 18446744073709551615
        // comes out as 604800000.
        return std::chrono::milliseconds{static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), kLongest))};
    }
    // is_number_integer is true for unsigned values too, but those have returned above, so this
    // branch sees signed ones.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
        return std::chrono::milliseconds{std::min(found->get<std::int64_t>(), kLongest)};
    }
    // 1e13 arrives as a float; a whole one of any size is taken too.
    if (found->is_number_float()) {
        const double ms = found->get<double>();
        if (std::isfinite(ms) && ms >= 0 && std::floor(ms) == ms) {
            // The comparison is done in double because casting a value such as 1e300 to int64 is
            // undefined. 600000.0 gives 600000, and 1e13 gives the limit.
            return std::chrono::milliseconds{ms >= static_cast<double>(kLongest) ? kLongest : static_cast<std::int64_t>(ms)};
        }
    }
    return make_error("invalid request: answerWaitMs must be a whole number of milliseconds");
}

}  // namespace

Result<HttpRequest> read_fetch_request(const nlohmann::json& args, std::vector<Bytes>& blobs,
                                       const UrlScope& scope, const OpenBodyFile& open_file) {
    if (!args.is_object()) return make_error("invalid request: expected an argument object");
    const auto url_arg = args.find("url");
    if (url_arg == args.end() || !url_arg->is_string()) return make_error("invalid request: url must be a string");
    const std::string url_text = url_arg->get<std::string>();
    auto url = parse_url(url_text);
    // A URL that does not parse and one outside the scope get the same message.
    if (!url || !scope.allows(*url)) return make_error(std::string(kUrlNotAllowed) + url_text);

    HttpRequest request;
    request.url = std::move(*url);
    auto method = read_method(args);
    if (!method) return method.error();
    request.method = std::move(*method);
    auto headers = read_headers(args);
    if (!headers) return headers.error();
    request.headers = std::move(*headers);
    auto body = read_body(args, blobs, open_file);
    if (!body) return body.error();
    request.body = std::move(*body);
    auto answer_wait = read_answer_wait(args);
    if (!answer_wait) return answer_wait.error();
    request.answer_wait = *answer_wait;
    // Needs both the normalised method and the body, so it comes after their readers. By then the
    // blobs have been moved and any files opened.
    if (request.body && (request.method == "GET" || request.method == "HEAD")) {
        return make_error("invalid request: a " + request.method + " request cannot have a body");
    }
    return request;
}

bool has_header(const HttpHeaders& headers, std::string_view name) { return find_header(headers, name) != nullptr; }

// The pointer leads into `headers` and is good only until that list is changed or destroyed.
const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_case(key, name)) return &value;
    }
    return nullptr;
}

// Removes every header of that name, not just the first one that find_header would return.
void remove_header(HttpHeaders& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& header) { return equals_ignoring_case(header.first, name); });
}

}  // namespace qv::shell
