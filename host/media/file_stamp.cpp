/*
 * Reads a path's metadata once and turns it into a comparable stamp, with the modification time
 * folded into one nanosecond count.
 */
#include "media/file_stamp.h"

#include <sys/stat.h>

namespace qv::media {

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size,
                     std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace qv::media
