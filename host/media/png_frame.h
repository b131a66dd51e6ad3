// Decoding a PNG file to 8-bit RGB for frame comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv::media {

// Three bytes per pixel, rows from the top, no padding. Grey images are
// widened, alpha is composited away, 16-bit channels are reduced. Nothing
// when the file cannot be read or decoded. `file` lies in a pinned folder
// (OpenedFolder::pinned); a link in its place is not followed.
std::optional<std::vector<std::uint8_t>> decode_png_rgb(const std::filesystem::path& file);

}  // namespace qv::media
