// Standard base64 (RFC 4648 alphabet, "=" padding) for screenshot data URLs.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::media {

std::string base64_encode(std::string_view bytes);

// Accepts only canonical text: whole groups of four with "=" padding, no
// white space, and zero bits where the last symbol carries no data. The
// error texts reach the user: "Invalid symbol {byte}, offset {index}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {index}."
// and "Invalid padding".
Result<std::string> base64_decode(std::string_view text);

}  // namespace qv::media
