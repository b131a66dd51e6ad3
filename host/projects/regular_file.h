// Opening a file the page or the user named for reading, without ever
// blocking on it: a FIFO would hang the open or the read for ever and a
// device such as /dev/zero would never end, so only regular files are read.
#pragma once

#include <cstdint>
#include <string>

#include "projects/unique_fd.h"

namespace qv::projects {

struct OpenedFile {
    UniqueFd fd;  // blocking again, positioned at the start
    std::uint64_t size = 0;
    // On failure: why, and whether the file is simply not there.
    std::string error;
    bool missing = false;

    bool ok() const { return fd.valid(); }
};

inline constexpr char kNotRegularFile[] = "not a regular file";

OpenedFile open_regular_file(const std::string& path);

}  // namespace qv::projects
