#include "media/png_frame.h"

#include <png.h>

#include "media/screenshot_file.h"

namespace qv::media {

namespace {

// Frames are taken 320 pixels wide; anything far larger is no frame of ours.
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_png_rgb(const std::filesystem::path& file) {
    // Frames lie in a pinned scratch folder; a link in place of one is refused.
    const Result<Bytes> bytes = read_pinned_file(file);
    if (!bytes) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) return std::nullopt;
    if (static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return rgb;
}

}  // namespace qv::media
