// The size a picture file declares in its header, read without decoding
// it: what decides whether a picture the user picked may be handed to a
// decoder at all (a small file may declare a picture of gigabytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::media {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The width and height from the header of a PNG (IHDR), JPEG (the first
// SOF marker), GIF (the logical screen), BMP (the info header) or WebP
// (VP8, VP8L or VP8X) file; told by the file's first bytes, not its name.
// Nothing when the file is none of these, its header is cut or it does not
// say (a JPEG whose height comes later, in a DNL marker). `fd` is an open
// regular file; it is read with pread and stays open.
std::optional<PictureSize> declared_picture_size(int fd);
std::optional<PictureSize> declared_picture_size(std::string_view bytes);

// More pixels than kMaxPicturePixels (png_facts.h).
bool is_past_pixel_bound(const PictureSize& size);

}  // namespace qv::media
