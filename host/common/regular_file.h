// Opening a file for reading without ever blocking on it or being led
// elsewhere: a FIFO would hang the open or the read for ever, a device such
// as /dev/zero would never end, and a link planted in one of the app's own
// folders would hand out a file from anywhere. Only regular files are read.
//
// A file the user chose (a dialog's answer) is opened by its path, links
// followed as the user expects. A file of the app's own folders is opened
// by its name inside the folder, links refused, the folder itself reached
// without following a link either.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/bytes.h"
#include "common/unique_fd.h"

namespace qv {

struct OpenedFile {
    UniqueFd fd;  // blocking again, positioned at the start
    std::uint64_t size = 0;
    struct stat info {};
    // On failure: why, and whether the file is simply not there; `code` is
    // the system's error behind `error`, empty for a refusal of its own.
    std::string error;
    std::error_code code;
    bool missing = false;

    bool ok() const { return fd.valid(); }
};

// The refusal of anything but a regular file, a link in the app's own
// folders included.
inline constexpr char kNotRegularFile[] = "not a regular file";

OpenedFile open_regular_file(const std::string& path);

// The folder itself, for the opens below; a link in its place is refused.
// The error is the operating system's text.
struct OpenedFolder {
    UniqueFd fd;
    std::string error;
    bool missing = false;
};
OpenedFolder open_folder(const std::filesystem::path& folder);

// `name` directly inside the open folder (no "/" in it), a link refused.
OpenedFile open_regular_file_in(int folder_fd, const std::string& name);

// The whole file, exactly the size it had when opened: a file that grows
// or shrinks while it is read is refused, so a reader never takes more
// bytes than it was told of, nor a torn copy. `limit` bounds the size.
std::optional<std::string> read_opened_file(const OpenedFile& file, Bytes& out,
                                            std::uint64_t limit = UINT64_MAX);
std::optional<std::string> read_opened_file(const OpenedFile& file, std::string& out,
                                            std::uint64_t limit = UINT64_MAX);

inline constexpr char kFileChanged[] = "the file changed while it was read";

}  // namespace qv
