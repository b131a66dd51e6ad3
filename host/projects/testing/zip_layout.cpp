/*
 * Reads a ZIP file's header fields straight from its bytes, without a ZIP library. It finds the
 * end record from the back, takes the entry count and directory offset from it, then walks the
 * central directory and follows each entry's offset to its local header. Both copies are kept side
 * by side and not compared, which is left to the caller. A missing signature or a number past the
 * end of the data throws.
 */
#include "projects/testing/zip_layout.h"

#include <stdexcept>

namespace qv::projects::testing {

namespace {

std::uint16_t u16(const std::string& b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("zip layout: truncated");
    return static_cast<std::uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Little-endian: the bytes 50 4b 01 02 give 0x02014b50, the central header signature.
std::uint32_t u32(const std::string& b, size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

}  // namespace

ZipLayout read_zip_layout(const std::string& b) {
    if (b.size() < 22) throw std::runtime_error("zip layout: too short");
    size_t end = std::string::npos;
    // The end record takes 22 bytes without its comment, so the scan starts at size - 22 and moves
    // back over a possible comment. With exactly 22 bytes only position 0 is tried.
    for (size_t at = b.size() - 22 + 1; at-- > 0;) {
        if (u32(b, at) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) throw std::runtime_error("zip layout: no end record");
    ZipLayout layout;
    layout.comment_length = u16(b, end + 20);
    // The ZIP64 locator is 20 bytes long and sits directly before the end record.
    layout.has_zip64_end = end >= 20 && u32(b, end - 20) == 0x07064b50;
    const std::uint16_t count = u16(b, end + 10);
    size_t at = u32(b, end + 16);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (u32(b, at) != 0x02014b50) throw std::runtime_error("zip layout: bad central header");
        ZipLayoutEntry entry;
        ZipHeaderFields& c = entry.central;
        c.flags = u16(b, at + 8);
        c.method = u16(b, at + 10);
        c.dos_time = u16(b, at + 12);
        c.dos_date = u16(b, at + 14);
        c.crc = u32(b, at + 16);
        c.compressed_size = u32(b, at + 20);
        c.size = u32(b, at + 24);
        const std::uint16_t name_length = u16(b, at + 28);
        c.extra_length = u16(b, at + 30);
        entry.comment_length = u16(b, at + 32);
        entry.external_attributes = u32(b, at + 38);
        entry.local_offset = u32(b, at + 42);
        c.name = b.substr(at + 46, name_length);
        // 46 is the fixed part of a central header; a 5-byte name with no extra field or comment
        // puts the next header 51 bytes on.
        at += 46 + name_length + c.extra_length + entry.comment_length;

        const size_t lo = entry.local_offset;
        if (u32(b, lo) != 0x04034b50) throw std::runtime_error("zip layout: bad local header");
        ZipHeaderFields& l = entry.local;
        l.flags = u16(b, lo + 6);
        l.method = u16(b, lo + 8);
        l.dos_time = u16(b, lo + 10);
        l.dos_date = u16(b, lo + 12);
        l.crc = u32(b, lo + 14);
        l.compressed_size = u32(b, lo + 18);
        l.size = u32(b, lo + 22);
        l.extra_length = u16(b, lo + 28);
        // The local header has its own name length, and its name begins after 30 fixed bytes.
        l.name = b.substr(lo + 30, u16(b, lo + 26));
        layout.entries.push_back(entry);
    }
    return layout;
}

}  // namespace qv::projects::testing
