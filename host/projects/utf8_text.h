// UTF-8 checks for texts read from disk and paths shown to the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::projects {

// Nothing when the bytes are UTF-8, else a text naming where they stop being so.
std::optional<std::string> utf8_error(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

inline std::string path_text(const std::filesystem::path& path) {
    return lossy_utf8(path.native());
}

}  // namespace qv::projects
