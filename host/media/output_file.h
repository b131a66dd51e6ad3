// What a side program writes is taken only as a regular file it wrote.
//
// FFmpeg writes by name into a private scratch folder (scratch_folder.h),
// and follows whatever it finds under that name, so each output name is
// made first, exclusively, as an empty file of the host's own: no link can
// be waiting under it, and FFmpeg, which opens an existing output with
// O_TRUNC, writes into that very file. Afterwards an output is opened
// without following a link and taken only when it is a regular file; a
// link or anything else planted in its place meanwhile fails the command
// and is removed, never moved into a session nor read.
//
// Every path here is a name below a pinned folder (OpenedFolder::pinned).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

// The refusal of an output that is not a regular file.
inline constexpr char kOutputNotRegular[] = "出力が通常のファイルではありません";

// Makes the output as a new empty file (mode 0600); the error is the
// operating system's text (a name already taken, a link included, gives
// "File exists").
std::optional<std::string> reserve_output(const std::filesystem::path& pinned_file);

// The same for the files "<prefix>1.png" to "<prefix><count>.png" that an
// image sequence output ("<prefix>%d.png") writes.
std::optional<std::string> reserve_numbered_outputs(const std::string& pinned_prefix, std::size_t count);

// Whether the side program wrote the output: a regular file of at least
// one byte, no link followed. Anything else found there is removed.
bool is_written_output(const std::filesystem::path& pinned_file);

// Moves the output into the open folder under `name`, replacing what is
// there. Answers false, moving nothing, when nothing was written (the name
// empty or gone). Fails with kOutputNotRegular when the output, or what
// arrived under `name`, is not the regular file that was checked; that
// entry is removed.
Result<bool> move_output(const std::filesystem::path& pinned_file, const OpenedFolder& to, const std::string& name);

}  // namespace qv::media
