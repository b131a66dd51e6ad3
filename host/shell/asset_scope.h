// Which local files the page may read through the asset scheme.
//
// The scope starts empty and grows with the files the user drops on the
// window or picks in a file dialog during this run, so a page script can
// never read other files of the user. The application data folder (account
// database, projects, settings) is never served, whatever was added.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

class AssetScope {
public:
    explicit AssetScope(std::filesystem::path denied_folder = {});

    void allow_file(const std::filesystem::path& path);
    void allow_folder(const std::filesystem::path& path);

    // True when the canonical form of the path is an allowed file or lies
    // inside an allowed folder, and not inside the denied folder.
    bool allows(const std::filesystem::path& path) const;

    // The same for a path already in canonical form, taken as it is: what
    // the system says an open file is (opened_file_path), judged without
    // resolving any name again.
    bool allows_canonical(const std::filesystem::path& canonical) const;

private:
    mutable std::mutex mutex_;
    std::filesystem::path denied_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> folders_;
};

// The canonical form of a path: absolute, symlinks resolved, "." and ".."
// removed; for a missing file, its folder resolved and the name kept.
std::filesystem::path canonical_path(const std::filesystem::path& path);

// Where the file open at `fd` lies now, as the system names it (absolute,
// no link in it); nothing when it cannot say.
std::optional<std::filesystem::path> opened_file_path(int fd);

// The file path carried by an asset URL's path ("/%2Fhome%2Fa%20b.mp4" or
// "/home/a%20b.mp4"); nullopt when it does not decode to an absolute path
// without NUL bytes.
std::optional<std::filesystem::path> asset_url_file_path(std::string_view url_path);

// One byte range of a file of the given size, inclusive at both ends.
struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;
};

enum class RangeRequest { none, satisfiable, unsatisfiable };

// Reads a "Range: bytes=..." header for a single range. Several ranges are
// answered as one span from the first start to the last end.
RangeRequest parse_range_header(std::string_view header, std::uint64_t size, ByteRange& out);

}  // namespace qv::shell
