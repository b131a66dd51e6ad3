#include "media/picture_size.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include "media/png_facts.h"

namespace qv::media {

// Named: the helpers of other readers in the library share these names.
namespace picture_header {

// JPEG segments before the frame header: Exif, ICC profiles, thumbnails.
// A file with more than this is no photo a camera or an editor writes.
constexpr int kMaxJpegSegments = 256;

// The bytes at an offset of a file or of a buffer; false past the end.
using Reader = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const std::uint8_t* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le24(const std::uint8_t* p) { return (std::uint32_t{p[2]} << 16) | le16(p); }
std::uint32_t le32(const std::uint8_t* p) { return (std::uint32_t{p[3]} << 24) | le24(p); }

bool starts(const std::uint8_t* head, const char* magic) { return std::memcmp(head, magic, std::strlen(magic)) == 0; }

std::optional<PictureSize> known(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    return PictureSize{width, height};
}

std::optional<PictureSize> png_size(const std::uint8_t* head) {
    if (!starts(head + 12, "IHDR")) return std::nullopt;
    return known(be32(head + 16), be32(head + 20));
}

std::optional<PictureSize> bmp_size(const std::uint8_t* head) {
    const std::uint32_t info_size = le32(head + 14);
    if (info_size == 12) return known(le16(head + 18), le16(head + 20));
    if (info_size < 40) return std::nullopt;
    // A negative height is a picture stored top row first.
    const auto width = static_cast<std::int32_t>(le32(head + 18));
    const auto height = static_cast<std::int32_t>(le32(head + 22));
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return known(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height));
}

std::optional<PictureSize> webp_size(const std::uint8_t* head, std::size_t have) {
    if (starts(head + 12, "VP8 ")) {
        if (have < 30 || head[23] != 0x9d || head[24] != 0x01 || head[25] != 0x2a) return std::nullopt;
        return known(le16(head + 26) & 0x3fff, le16(head + 28) & 0x3fff);
    }
    if (starts(head + 12, "VP8L")) {
        if (have < 25 || head[20] != 0x2f) return std::nullopt;
        const std::uint32_t bits = le32(head + 21);
        return known((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (starts(head + 12, "VP8X") && have >= 30) return known(le24(head + 24) + 1, le24(head + 27) + 1);
    return std::nullopt;
}

bool is_frame_header(std::uint8_t marker) {
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<PictureSize> jpeg_size(const Reader& file) {
    std::uint64_t offset = 2;
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        std::uint8_t marker[4];
        if (!file(offset, marker, 2) || marker[0] != 0xff) return std::nullopt;
        if (marker[1] == 0xff) {  // fill byte
            ++offset;
            continue;
        }
        // Markers without a length: TEM and RST0..RST7.
        if (marker[1] == 0x01 || (marker[1] >= 0xd0 && marker[1] <= 0xd7)) {
            offset += 2;
            continue;
        }
        // The image data starts (SOS) or ends (EOI) before any frame header.
        if (marker[1] == 0xda || marker[1] == 0xd9) return std::nullopt;
        if (!file(offset + 2, marker + 2, 2)) return std::nullopt;
        const std::uint32_t length = be16(marker + 2);
        if (length < 2) return std::nullopt;
        if (is_frame_header(marker[1])) {
            std::uint8_t frame[5];
            if (length < 7 || !file(offset + 4, frame, sizeof frame)) return std::nullopt;
            return known(be16(frame + 3), be16(frame + 1));
        }
        offset += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureSize> size_from(const Reader& file) {
    std::array<std::uint8_t, 32> head{};
    // Every header below fits in these bytes; a shorter file is judged on
    // what it has.
    std::size_t have = head.size();
    while (have > 0 && !file(0, head.data(), have)) --have;
    const std::uint8_t* h = head.data();
    if (have >= 24 && starts(h, "\x89PNG\r\n\x1a\n")) return png_size(h);
    if (have >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff) return jpeg_size(file);
    if (have >= 10 && (starts(h, "GIF87a") || starts(h, "GIF89a"))) return known(le16(h + 6), le16(h + 8));
    if (have >= 26 && starts(h, "BM")) return bmp_size(h);
    if (have >= 16 && starts(h, "RIFF") && starts(h + 8, "WEBP")) return webp_size(h, have);
    return std::nullopt;
}

}  // namespace picture_header

std::optional<PictureSize> declared_picture_size(int fd) {
    return picture_header::size_from([fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t n = ::pread(fd, out + filled, size - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            filled += static_cast<std::size_t>(n);
        }
        return true;
    });
}

std::optional<PictureSize> declared_picture_size(std::string_view bytes) {
    return picture_header::size_from([bytes](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (offset > bytes.size() || bytes.size() - offset < size) return false;
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    });
}

bool is_past_pixel_bound(const PictureSize& size) {
    return std::uint64_t{size.width} * size.height > kMaxPicturePixels;
}

}  // namespace qv::media
