// The sizes a picture file declares in its headers, read without decoding
// it: what decides whether a picture the user picked may be handed to a
// decoder at all (a small file may declare a picture of gigabytes, and a
// later frame header may declare more than the first).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::media {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PictureHeaders {
    // Told by the first bytes: "png", "jpeg", "gif", "bmp" or "webp" (the
    // usual file name extension of each); empty for any other contents.
    std::string_view format;
    // The most pixels any frame header of the file declares: every SOF (and
    // DHP) of a JPEG, its scans' data skipped; the IHDR and, in an animated
    // PNG, every fcTL; a GIF's logical screen and every image descriptor; a
    // WebP's canvas and every frame (VP8, VP8L, ANMF and the frames inside);
    // a BMP's info header. Nothing when the file has no frame header, when
    // one says no size (zero, or a JPEG height left to a DNL marker) or is
    // cut short.
    std::optional<PictureSize> largest;
};

// Told by the file's contents, not its name. `fd` is an open regular file;
// it is read with pread and stays open.
PictureHeaders read_picture_headers(int fd);
PictureHeaders read_picture_headers(std::string_view bytes);

// read_picture_headers(...).largest.
std::optional<PictureSize> declared_picture_size(int fd);
std::optional<PictureSize> declared_picture_size(std::string_view bytes);

// More pixels than kMaxPicturePixels (png_facts.h).
bool is_past_pixel_bound(const PictureSize& size);

}  // namespace qv::media
