// Text helpers for bytes that come from side programs and the file system,
// which need not be valid UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::media {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as text for replies and messages (invalid parts become U+FFFD).
std::string path_text(const std::filesystem::path& path);

// Strips Unicode white space (the White_Space property) from both ends.
std::string trim_unicode_space(std::string_view text);

// Full Unicode case mapping, independent of the user's locale.
std::string to_upper_unicode(std::string_view text);
std::string to_lower_unicode(std::string_view text);

}  // namespace qv::media
