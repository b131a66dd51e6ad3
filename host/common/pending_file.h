// A file written in full before it takes its name: every whole-file
// replacement of the host writes through one.
//
// Where the file system allows, it is an unnamed file (O_TMPFILE) that is
// linked into place once complete, so a crash or a kill leaves nothing
// behind. Elsewhere it is a file under a short name of the host's own,
// ".qv-XXXXXX.tmp" beside the target, locked (flock) for as long as it is
// open, so a leftover of a killed run can be told from one being written.
// Neither way lengthens the target's name: any name the folder takes can
// be written. Everything happens on the folder's descriptor, taken once:
// the file lands in the folder it was made in, whatever is renamed in
// the path meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace qv {

class PendingFile {
public:
    // A new empty file in `folder`; `mode` is narrowed by the umask as for
    // any new file. The error is the operating system's text.
    static Result<PendingFile> create(const std::filesystem::path& folder, mode_t mode);
    // The same in an open folder (the descriptor is duplicated, not taken).
    static Result<PendingFile> create_in(int folder_fd, mode_t mode);
    // The named way alone, which `create` falls back to.
    static Result<PendingFile> create_named(const std::filesystem::path& folder, mode_t mode);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();  // one never placed is gone

    int fd() const { return fd_; }

    // Flushes the content to disk; a named file is closed too, so a late
    // write error is seen before it replaces anything.
    std::optional<std::string> flush();

    // Puts the file under the name of `target` in the folder it was made
    // in, replacing a file there in one step. On failure the target is as
    // it was.
    std::optional<std::string> place(const std::filesystem::path& target);
    // The same where nothing is at `target` yet; a name already taken (by
    // anything, a link included) is left as it is and `taken` is set.
    std::optional<std::string> place_new(const std::filesystem::path& target, bool* taken = nullptr);

private:
    PendingFile(int fd, UniqueFd folder, std::string name);
    static Result<PendingFile> create_named_in(UniqueFd folder, mode_t mode);
    void close_fd();

    int fd_ = -1;
    UniqueFd folder_;
    std::string name_;  // empty for an unnamed file
};

// A scratch file open for reading and writing in the open folder, gone with
// its last descriptor: unnamed where the file system allows, else under a
// short name of PendingFile's that is removed at once. The error is the
// operating system's text.
Result<UniqueFd> scratch_file_in(int folder_fd);

// Whether a file name is one PendingFile gives a named temporary file.
bool is_pending_file_name(std::string_view name);

// Whether a file may be taken as a leftover: it is a regular file, no open
// PendingFile holds it, and it was last written at least `min_age` ago.
bool is_abandoned_file(const std::filesystem::path& file, std::chrono::seconds min_age);
bool is_abandoned_file_in(int folder_fd, const std::string& name, std::chrono::seconds min_age);

}  // namespace qv
