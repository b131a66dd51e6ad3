// Bytes from outside (side programs, file names, files, replies, the
// environment) as UTF-8 text: the one decoder every subsystem uses, so a
// path or a message reads the same wherever it is shown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where the first ill-formed sequence begins; nothing for well-formed UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Nothing for well-formed UTF-8, else "invalid UTF-8 at byte offset N".
std::optional<std::string> utf8_error(std::string_view bytes);

// The bytes with each maximal ill-formed subpart replaced by one U+FFFD, as
// the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// A path as text for replies and messages (invalid parts become U+FFFD).
std::string path_text(const std::filesystem::path& path);

}  // namespace qv
