// One request of the page, read from the arguments of `fetch` and checked
// before anything leaves the machine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "common/result.h"
#include "shell/http/request_body.h"
#include "shell/http/url_parts.h"
#include "shell/http/url_scope.h"

namespace qv::shell {

// Name and value in the order given; serialised as a [name, value] pair.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // standard methods in upper case
    UrlParts url;
    HttpHeaders headers;
    // Shared, not copied, between the redirect hops of one request.
    std::shared_ptr<const RequestBody> body;
    // TransferOptions::answer_wait; none beyond the stall limit when zero.
    std::chrono::milliseconds answer_wait{0};
};

// The longest silence before the answer's head that the page may ask for;
// a larger answerWaitMs (any size) means this long: no call of the page
// waits longer, and the page's own time limit or cancel ends it sooner.
inline constexpr std::chrono::milliseconds kLongestAnswerWait = std::chrono::hours(24 * 7);

// The text of every URL refusal, followed by the URL as the page gave it.
inline constexpr std::string_view kUrlNotAllowed = "url not allowed on the configured scope: ";

// Opens a file the page names as (part of) a body, or says why not.
using OpenBodyFile = std::function<Result<std::shared_ptr<const OpenFile>>(const std::string& path)>;

// Reads {"method", "url", "headers": [[name, value], ...], "body": {"$bytes": N}}
// or, in place of "body", "bodyParts": [{"$bytes": N} | {"path": "<file>"}, ...],
// sent one after the other ("headers" and the body may be absent or null),
// and "answerWaitMs": a whole number of milliseconds, or absent.
// The URL is matched against the scope before anything else is looked at.
// Body blobs are moved out of `blobs`; files are opened with `open_file`
// (without one, a file part is refused).
Result<HttpRequest> read_fetch_request(const nlohmann::json& args, std::vector<Bytes>& blobs,
                                       const UrlScope& scope, const OpenBodyFile& open_file = {});

bool has_header(const HttpHeaders& headers, std::string_view name);
// The value of the first header of that name (in any case), or nullptr.
const std::string* find_header(const HttpHeaders& headers, std::string_view name);
void remove_header(HttpHeaders& headers, std::string_view name);

}  // namespace qv::shell
