// File helpers shared by the subsystems that replace files as a whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace qv {

// The operating system's text for an errno value.
std::string os_error_text(int errno_value);

// Where replacing a file went wrong, so each caller can pick its own message.
enum class ReplaceStage {
    write_temp,  // creating, writing or flushing the temporary file
    rename,      // putting the temporary file in place of the target
};

struct ReplaceFailure {
    ReplaceStage stage;
    std::string detail;  // the operating system's error text
};

// Writes the new content into the open temporary file; the error is the
// operating system's text.
using ContentWriter = std::function<std::optional<std::string>(int fd)>;

// Has `write` fill a temporary file beside the target (common/pending_file.h),
// created with `mode` under the umask, flushes it to disk, puts it in place
// of the target and flushes the folder, so a crash leaves either the old or
// the new file, never a truncated one. The temporary file is removed on
// failure.
std::optional<ReplaceFailure> replace_file_with(const std::filesystem::path& target, mode_t mode,
                                                const ContentWriter& write);

// The same for `name` in an open folder: the folder is the one the
// descriptor holds, whatever its path has become.
std::optional<ReplaceFailure> replace_file_in(int folder_fd, const std::string& name, mode_t mode,
                                              const ContentWriter& write);

// The same with the bytes given, for the app's own files (mode 0644).
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           std::string_view bytes);

// Flushes an already written file and then its folder entry to disk.
std::optional<std::string> sync_file(const std::filesystem::path& file);
std::optional<std::string> sync_folder(const std::filesystem::path& folder);

// Writes every byte to an open descriptor, retrying short writes and
// interruptions; the error is the operating system's text.
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Whether a regular file (links followed) with at least one byte is there.
bool is_nonempty_file(const std::filesystem::path& file);

// Reads a whole file into `out`, replacing what it held; only a regular
// file is read (links followed), never waited on. The error is the
// operating system's text, or common/regular_file.h's refusal.
std::optional<std::string> read_file(const std::filesystem::path& file, std::string& out);
std::optional<std::string> read_file(const std::filesystem::path& file, Bytes& out);

}  // namespace qv
