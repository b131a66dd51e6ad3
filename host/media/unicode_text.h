// Unicode-aware text helpers (through ICU) for what side programs print and
// the names users give: white space and case beyond ASCII.
#pragma once

#include <string>
#include <string_view>

namespace qv::media {

// Strips Unicode white space (the White_Space property) from both ends.
std::string trim_unicode_space(std::string_view text);

// Full Unicode case mapping, independent of the user's locale.
std::string to_upper_unicode(std::string_view text);
std::string to_lower_unicode(std::string_view text);

}  // namespace qv::media
