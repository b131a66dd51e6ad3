// The registered reason phrases of HTTP status codes.
#pragma once

#include <string_view>

namespace qv {

// "Not Found" for 404; empty for a code without a registered phrase.
std::string_view http_reason_phrase(long status);

}  // namespace qv
