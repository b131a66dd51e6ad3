#include "media/picture_size.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "media/png_facts.h"

namespace qv::media {

// Named: the helpers of other readers in the library share these names.
namespace picture_header {

// Fills `out` from the bytes at `offset`; how many there were (fewer only
// at the end of the file).
using Reader = std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

// The file through a window of it, so a walk over every marker or block of
// a large file reads it once, in large pieces.
class Source {
public:
    explicit Source(Reader read) : read_(std::move(read)), window_(kWindow) {}

    // The `size` bytes at `offset`; false when the file ends first.
    bool get(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (!holds(offset, size)) fill(offset);
        if (!holds(offset, size)) return false;
        std::memcpy(out, window_.data() + (offset - base_), size);
        return true;
    }

    std::optional<std::uint8_t> byte(std::uint64_t offset) {
        std::uint8_t value = 0;
        if (!get(offset, &value, 1)) return std::nullopt;
        return value;
    }

    // Where the next byte `value` at or after `offset` lies.
    std::optional<std::uint64_t> find(std::uint64_t offset, std::uint8_t value) {
        for (;;) {
            if (!holds(offset, 1)) fill(offset);
            if (!holds(offset, 1)) return std::nullopt;
            const std::uint8_t* from = window_.data() + (offset - base_);
            const std::size_t left = have_ - (offset - base_);
            if (const void* hit = std::memchr(from, value, left)) {
                return offset + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - from);
            }
            offset += left;
        }
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    bool holds(std::uint64_t offset, std::size_t size) const {
        return offset >= base_ && offset - base_ <= have_ && have_ - (offset - base_) >= size;
    }
    void fill(std::uint64_t offset) {
        base_ = offset;
        have_ = read_(offset, window_.data(), window_.size());
    }

    Reader read_;
    std::vector<std::uint8_t> window_;
    std::uint64_t base_ = 0;
    std::size_t have_ = 0;
};

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
std::uint32_t le16(const std::uint8_t* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t le24(const std::uint8_t* p) { return (std::uint32_t{p[2]} << 16) | le16(p); }
std::uint32_t le32(const std::uint8_t* p) { return (std::uint32_t{p[3]} << 24) | le24(p); }

bool starts(const std::uint8_t* head, const char* magic) { return std::memcmp(head, magic, std::strlen(magic)) == 0; }

// The frame headers met so far.
class Frames {
public:
    void add(std::uint32_t width, std::uint32_t height) {
        if (width == 0 || height == 0) {
            unreadable_ = true;
            return;
        }
        if (!largest_ || std::uint64_t{width} * height > std::uint64_t{largest_->width} * largest_->height) {
            largest_ = PictureSize{width, height};
        }
    }
    // A frame header is there but cannot be read.
    void unreadable() { unreadable_ = true; }
    std::optional<PictureSize> largest() const { return unreadable_ ? std::nullopt : largest_; }

private:
    std::optional<PictureSize> largest_;
    bool unreadable_ = false;
};

// The IHDR, then the chunks up to the first IDAT; in an animated PNG (an
// acTL before the data) every chunk, for the size of each frame (fcTL).
void png_frames(Source& file, Frames& frames) {
    std::uint64_t offset = 8;
    bool animated = false;
    for (bool first = true;; first = false) {
        std::uint8_t chunk[16];
        if (!file.get(offset, chunk, 8)) return;
        const std::uint32_t length = be32(chunk);
        const std::uint8_t* type = chunk + 4;
        if (first) {
            if (!starts(type, "IHDR") || length < 8 || !file.get(offset + 8, chunk + 8, 8)) return frames.unreadable();
            frames.add(be32(chunk + 8), be32(chunk + 12));
        } else if (starts(type, "acTL")) {
            animated = true;
        } else if (starts(type, "fcTL")) {
            // sequence number, width, height
            if (length < 12 || !file.get(offset + 8, chunk + 4, 12)) return frames.unreadable();
            frames.add(be32(chunk + 8), be32(chunk + 12));
        } else if ((starts(type, "IDAT") && !animated) || starts(type, "IEND")) {
            return;
        }
        offset += std::uint64_t{12} + length;
    }
}

void bmp_frames(Source& file, Frames& frames) {
    std::uint8_t head[26];
    if (!file.get(0, head, sizeof head)) return frames.unreadable();
    const std::uint32_t info_size = le32(head + 14);
    if (info_size == 12) return frames.add(le16(head + 18), le16(head + 20));
    if (info_size < 40) return frames.unreadable();
    // A negative height is a picture stored top row first.
    const auto width = static_cast<std::int32_t>(le32(head + 18));
    const auto height = static_cast<std::int32_t>(le32(head + 22));
    if (width <= 0 || height == 0 || height == INT32_MIN) return frames.unreadable();
    frames.add(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height < 0 ? -height : height));
}

// Past a run of GIF sub-blocks (each a length byte and that many bytes,
// ended by a zero length); nothing when the file ends first.
std::optional<std::uint64_t> past_sub_blocks(Source& file, std::uint64_t offset) {
    for (;;) {
        const std::optional<std::uint8_t> length = file.byte(offset);
        if (!length) return std::nullopt;
        offset += 1 + *length;
        if (*length == 0) return offset;
    }
}

std::uint64_t colour_table_size(std::uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

// The logical screen, then every image descriptor; extensions and image
// data are stepped over block by block. What follows the trailer, or a byte
// that starts no block, is read by no decoder.
void gif_frames(Source& file, Frames& frames) {
    std::uint8_t screen[13];
    if (!file.get(0, screen, 10)) return frames.unreadable();
    frames.add(le16(screen + 6), le16(screen + 8));
    if (!file.get(0, screen, sizeof screen)) return;
    std::optional<std::uint64_t> offset = 13 + colour_table_size(screen[10]);
    while (offset) {
        const std::optional<std::uint8_t> introducer = file.byte(*offset);
        if (introducer == 0x21) {
            offset = past_sub_blocks(file, *offset + 2);
        } else if (introducer == 0x2c) {
            std::uint8_t image[10];
            if (!file.get(*offset, image, sizeof image)) return;
            // A frame of no pixels draws nothing; decoders skip it.
            if (le16(image + 5) != 0 && le16(image + 7) != 0) frames.add(le16(image + 5), le16(image + 7));
            // past the local colour table and the LZW code size
            offset = past_sub_blocks(file, *offset + sizeof image + colour_table_size(image[9]) + 1);
        } else {
            return;
        }
    }
}

// A frame's bitstream header: VP8 (a key frame's start code and 14-bit
// sizes) or VP8L (its signature and 14-bit sizes less one).
void webp_bitstream(Source& file, const std::uint8_t* type, std::uint64_t data, Frames& frames) {
    std::uint8_t head[10];
    if (starts(type, "VP8 ")) {
        if (!file.get(data, head, 10) || head[3] != 0x9d || head[4] != 0x01 || head[5] != 0x2a) {
            return frames.unreadable();
        }
        frames.add(le16(head + 6) & 0x3fff, le16(head + 8) & 0x3fff);
    } else if (starts(type, "VP8L")) {
        if (!file.get(data, head, 5) || head[0] != 0x2f) return frames.unreadable();
        const std::uint32_t bits = le32(head + 1);
        frames.add((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
}

// The chunks from `offset` to `end`: the canvas (VP8X), a still picture's
// bitstream, and each animation frame (ANMF) with the bitstream inside it.
void webp_chunks(Source& file, std::uint64_t offset, std::uint64_t end, bool top, Frames& frames) {
    while (offset < end) {
        std::uint8_t chunk[8];
        if (!file.get(offset, chunk, sizeof chunk)) return;
        const std::uint32_t size = le32(chunk + 4);
        const std::uint64_t data = offset + 8;
        std::uint8_t head[16];
        if (top && starts(chunk, "VP8X")) {
            if (!file.get(data, head, 10)) return frames.unreadable();
            frames.add(le24(head + 4) + 1, le24(head + 7) + 1);
        } else if (top && starts(chunk, "ANMF")) {
            // x, y, width less one, height less one, duration, flags
            if (size < 16 || !file.get(data, head, 16)) return frames.unreadable();
            frames.add(le24(head + 6) + 1, le24(head + 9) + 1);
            webp_chunks(file, data + 16, data + size, false, frames);
        } else {
            webp_bitstream(file, chunk, data, frames);
        }
        offset = data + size + (size & 1);
    }
}

// To the end of the file, whatever the RIFF header says its length is: a
// decoder may read on.
void webp_frames(Source& file, Frames& frames) { webp_chunks(file, 12, UINT64_MAX, true, frames); }

bool is_frame_header(std::uint8_t marker) {
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC); and DHP (DE), the
    // whole picture of a hierarchical JPEG.
    return (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) || marker == 0xde;
}

// Every marker of the file, as a decoder finds them: the segments by their
// lengths, and within a scan's data (and any bytes between segments) the
// next 0xFF that is no stuffed byte nor a restart marker. A progressive or
// hierarchical file carries several frame headers, and a decoder takes
// each one it meets; images that follow the first one's end too.
void jpeg_frames(Source& file, Frames& frames) {
    std::uint64_t offset = 2;
    for (;;) {
        const std::optional<std::uint64_t> at = file.find(offset, 0xff);
        if (!at) return;
        std::uint8_t marker[4];
        if (!file.get(*at, marker, 2)) return;
        const std::uint8_t code = marker[1];
        // Fill bytes, stuffed bytes and the markers without a length: TEM,
        // RST0..RST7, SOI and EOI.
        if (code == 0xff) {
            offset = *at + 1;
            continue;
        }
        if (code == 0x00 || code == 0x01 || (code >= 0xd0 && code <= 0xd9)) {
            offset = *at + 2;
            continue;
        }
        if (!file.get(*at + 2, marker + 2, 2)) return;
        const std::uint32_t length = be16(marker + 2);
        if (length < 2) return frames.unreadable();
        if (is_frame_header(code)) {
            // precision, height, width
            std::uint8_t frame[5];
            if (length < 7 || !file.get(*at + 4, frame, sizeof frame)) return frames.unreadable();
            frames.add(be16(frame + 3), be16(frame + 1));
        }
        offset = *at + 2 + length;
    }
}

PictureHeaders headers_of(Source& file) {
    std::array<std::uint8_t, 16> head{};
    PictureHeaders headers;
    Frames frames;
    const std::uint8_t* h = head.data();
    std::size_t have = head.size();
    while (have > 0 && !file.get(0, head.data(), have)) --have;
    if (have >= 8 && starts(h, "\x89PNG\r\n\x1a\n")) {
        headers.format = "png";
        png_frames(file, frames);
    } else if (have >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff) {
        headers.format = "jpeg";
        jpeg_frames(file, frames);
    } else if (have >= 6 && (starts(h, "GIF87a") || starts(h, "GIF89a"))) {
        headers.format = "gif";
        gif_frames(file, frames);
    } else if (have >= 2 && starts(h, "BM")) {
        headers.format = "bmp";
        bmp_frames(file, frames);
    } else if (have >= 12 && starts(h, "RIFF") && starts(h + 8, "WEBP")) {
        headers.format = "webp";
        webp_frames(file, frames);
    } else {
        return headers;
    }
    headers.largest = frames.largest();
    return headers;
}

}  // namespace picture_header

PictureHeaders read_picture_headers(int fd) {
    picture_header::Source file([fd](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            const ssize_t n = ::pread(fd, out + filled, size - filled, static_cast<off_t>(offset + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        return filled;
    });
    return picture_header::headers_of(file);
}

PictureHeaders read_picture_headers(std::string_view bytes) {
    picture_header::Source file([bytes](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        if (offset >= bytes.size()) return std::size_t{0};
        const std::size_t n = std::min<std::uint64_t>(size, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, n);
        return n;
    });
    return picture_header::headers_of(file);
}

std::optional<PictureSize> declared_picture_size(int fd) { return read_picture_headers(fd).largest; }

std::optional<PictureSize> declared_picture_size(std::string_view bytes) { return read_picture_headers(bytes).largest; }

bool is_past_pixel_bound(const PictureSize& size) {
    return std::uint64_t{size.width} * size.height > kMaxPicturePixels;
}

}  // namespace qv::media
