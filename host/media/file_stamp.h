// What a path names as it stands, to tell whether what was learnt of a
// recording still holds: rewriting the file, or moving another one to its
// path, changes the stamp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::media {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (links followed); nothing when
// there is none.
std::optional<FileStamp> file_stamp(const std::string& path);

}  // namespace qv::media
