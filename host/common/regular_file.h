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
#include <string_view>
#include <system_error>
#include <vector>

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

// The refusal of a path that does not lie in the folder it must be in.
inline constexpr char kOutsideFolder[] = "not in the app's media folder";

// The folder itself, for the opens below; a link in its place is refused.
// The error is the operating system's text.
struct OpenedFolder {
    UniqueFd fd;
    std::string error;
    int code = 0;  // the system's error number behind `error`
    bool missing = false;
    // The path it was reached by: for messages and answers, never to reach
    // it again (whatever is at that path now may be another folder).
    std::filesystem::path named;

    bool ok() const { return fd.valid(); }
    // This open folder as a path, for what can only be given a path (a
    // side program, a whole-file writer): resolving it lands in this folder
    // whatever has been renamed or linked along `named` since. Only the
    // names below it are looked up, so a file opened as "<pinned>/<name>"
    // with O_NOFOLLOW follows no link at all. Valid while this is held.
    std::filesystem::path pinned() const;
};
OpenedFolder open_folder(const std::filesystem::path& folder);

// `name` (one component) inside the open folder, as a folder reached
// without following a link; with `create`, made first (mode 0700) when it
// is not there.
OpenedFolder open_folder_in(const OpenedFolder& parent, const std::string& name, bool create);

// The names in the open folder, "." and ".." left out; none when it cannot
// be read.
std::vector<std::string> names_in_folder(int folder_fd);

// `name` directly inside the open folder (no "/" in it), a link refused.
OpenedFile open_regular_file_in(int folder_fd, const std::string& name);

// The same for a file named below a pinned folder path (see
// OpenedFolder::pinned): the last component is not followed.
OpenedFile open_regular_file_at(const std::filesystem::path& pinned_file);

// `bytes` as the file `name` in the open folder, whole or not at all: it
// is written under no name or a temporary one and then takes its name, so
// a reader never sees a part of it and a link at `name` is replaced, never
// written through. With `replace` false a file already there is kept, and
// `taken` (when given) tells that this was why. The error is the operating
// system's text.
std::optional<std::string> write_file_in(const OpenedFolder& folder, const std::string& name, std::string_view bytes,
                                         bool replace, bool* taken = nullptr);

// The whole file, exactly the size it had when opened: a file that grows
// or shrinks while it is read is refused, so a reader never takes more
// bytes than it was told of, nor a torn copy. `limit` bounds the size.
std::optional<std::string> read_opened_file(const OpenedFile& file, Bytes& out,
                                            std::uint64_t limit = UINT64_MAX);
std::optional<std::string> read_opened_file(const OpenedFile& file, std::string& out,
                                            std::uint64_t limit = UINT64_MAX);

inline constexpr char kFileChanged[] = "the file changed while it was read";

}  // namespace qv
