// Turning reply bytes and environment values into UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace qv::account {

// A reply body as text, decoded by the charset its content type names
// (UTF-8 when it names none, or one this system does not know), with bytes
// that do not decode replaced by U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace qv::account
