// The header fields of a ZIP file as they lie on disk, for tests that pin
// down the exact layout the store writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::projects::testing {

struct ZipHeaderFields {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint16_t extra_length = 0;
};

struct ZipLayoutEntry {
    ZipHeaderFields central;
    ZipHeaderFields local;
    std::uint16_t comment_length = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t local_offset = 0;
};

struct ZipLayout {
    std::vector<ZipLayoutEntry> entries;  // in directory order
    std::uint16_t comment_length = 0;
    bool has_zip64_end = false;
};

// Parses the end record, the central directory and each local header.
ZipLayout read_zip_layout(const std::string& bytes);

}  // namespace qv::projects::testing
