// The pictures that the archive a save replaces still holds, for the images
// whose scratch file has gone (removed from the session folder, or a folder
// the system emptied): the save takes them from there rather than leave the
// manual without them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace qv::projects {

class KeptPictures {
public:
    // Copies out of the archive open at `archive_fd` the picture a load would
    // unpack as "<id>.png" for each of `image_ids` (a step's own image over
    // a candidate of the same name), into a scratch file in the open folder. Only
    // entries that read as a whole PNG within the pixel bound are kept; an
    // archive that cannot be read keeps none. Fails only when the file
    // cannot be made or written (the system's text).
    static Result<KeptPictures> take(int archive_fd, int folder_fd, const std::set<std::string>& image_ids);

    // The kept picture's size in bytes, nothing when none is kept.
    std::optional<std::uint64_t> size(const std::string& image_id) const;

    // The kept picture's bytes as a file read from its start, for the writer
    // (zip_writer.h); valid while this lives and until the next open.
    Result<UniqueFd> open(const std::string& image_id) const;

private:
    struct Span {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    explicit KeptPictures(UniqueFd file) : file_(std::move(file)) {}

    UniqueFd file_;  // unnamed: gone with the last descriptor
    std::map<std::string, Span> spans_;
};

}  // namespace qv::projects
