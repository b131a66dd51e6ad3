// Replaces a whole file in one step, for files the user chose (exports,
// written documents) and for archives copied into the projects folder.
//
// The bytes go to a new file in the destination's folder, unnamed where the
// file system allows, else under a short name created exclusively (so no
// file of the user is ever truncated or taken over as the temporary one,
// and a destination of the longest legal name can be written), are flushed
// to disk and put in place of the destination; a failed write leaves the
// old file as it was and removes the temporary one. Temporary files that
// a killed run left in that folder are removed first (see file_copy.cpp). An existing destination keeps its permission bits; a
// new one gets the usual mode under the process's umask. A destination that
// is a symbolic link stays one: the file it points to is replaced. A
// destination that is there but no regular file (links followed), a loop
// of links, or one whose state cannot be read is refused before anything
// is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"

namespace qv::projects {

inline constexpr char kDestinationNotRegular[] = "the destination exists and is not a regular file";

// `write` fills the new file (common/files.h); the error is the OS's text,
// or kDestinationNotRegular.
std::optional<std::string> replace_user_file(const std::filesystem::path& dest, const ContentWriter& write);

// Copies from the start of an open file.
std::optional<std::string> copy_into_place(int source_fd, const std::filesystem::path& dest);
// The same into a file of the app's own open folder, whose name is taken
// as it is: no link followed, the new file's mode 0644 under the umask.
std::optional<std::string> copy_into_folder(int source_fd, int folder_fd, const std::string& name);
std::optional<std::string> write_into_place(const std::filesystem::path& dest, std::string_view bytes);

// Where a write to `path` lands: the file at the end of its chain of
// symbolic links (which need not exist yet), or the path itself.
std::filesystem::path link_target(const std::filesystem::path& path);

}  // namespace qv::projects
