// Tiny ZIP archives written the way other tools write them: entries in
// every compression method the store must read, hostile names, links and
// broken checksums. Each test builds the archive it needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::projects::testing {

// `unreadable` claims deflate64 (method 9), which the reader lacks, and
// stores the data as it is.
enum class Method { stored, deflate, bzip2, lzma, xz, zstd, unreadable };

const char* method_name(Method method);

struct FixtureEntry {
    FixtureEntry(std::string name, std::string data, Method method = Method::stored,
                 std::uint32_t unix_mode = 0100644, bool wrong_crc = false)
        : name(std::move(name)), data(std::move(data)), method(method), unix_mode(unix_mode),
          wrong_crc(wrong_crc) {}

    std::string name;
    std::string data;
    Method method = Method::stored;
    std::uint32_t unix_mode = 0100644;  // 0120777 makes a symbolic link
    bool wrong_crc = false;             // only for compressed methods
    bool encrypted = false;             // traditional PKWARE encryption
    // The uncompressed size the headers claim, when it should lie.
    std::optional<std::uint64_t> claimed_size;
};

// A whole PNG (signature, IHDR, every check right, image data that inflates
// to transparent rows, IEND) declaring `width`×`height`, whose bytes differ
// with `tag` (a text chunk). Past the pixel bound its data is no stream: it
// is refused before the data is read.
std::string png_file(const std::string& tag, std::uint32_t width = 2, std::uint32_t height = 1);

// A 2×1 png_file whose IDAT holds `image_data` instead, its checks right.
std::string png_with_image_data(const std::string& tag, const std::string& image_data);

void write_fixture_zip(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries);

// Replaces every occurrence of `from` in the file by `to` (same length):
// puts bytes into names that no writer accepts, such as NUL.
void patch_file(const std::filesystem::path& path, const std::string& from, const std::string& to);

}  // namespace qv::projects::testing
