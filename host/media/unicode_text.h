// Text helpers for bytes that come from side programs and the file system,
// which need not be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "common/utf8_text.h"

namespace qv::media {

// Strips Unicode white space (the White_Space property) from both ends.
std::string trim_unicode_space(std::string_view text);

// Full Unicode case mapping, independent of the user's locale.
std::string to_upper_unicode(std::string_view text);
std::string to_lower_unicode(std::string_view text);

}  // namespace qv::media
