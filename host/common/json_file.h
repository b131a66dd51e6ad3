// The bounds of every JSON text the host reads whole to hand to a parser or
// to the page, and the reading of the app's own JSON files in the data
// folder (the autosave, the project index, the key-value stores) within
// them. Those files are outside input too: a hand edit, a full disk or a
// faulty older build may have left anything there, and one the page cannot
// take would stall or break every start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_depth.h"
#include "common/result.h"

namespace qv {

// Far above any real manual (whose images live apart) and far below what
// would stall the page. The page takes documents of up to 32 Mi UTF-16
// units, which UTF-8 writes in at most three bytes each: every document it
// can open again is one the host reads.
inline constexpr std::uint64_t kMaxJsonBytes = 96ull << 20;

// Why the text may not be handed on: it is larger than kMaxJsonBytes or
// nests deeper than kMaxJsonDepth. Nothing when it is within both.
std::optional<std::string> json_bounds_error(std::string_view text);

struct JsonFileRead {
    enum class State {
        missing,        // no file
        read,           // text: the whole file
        failed,         // text: the system's error, or that it is no regular file
        out_of_bounds,  // text: why (a larger file is refused from its size, unread)
    };
    State state = State::missing;
    std::string text;
};

// Only a regular file is read, and never waited on; a link in its place is
// refused like a FIFO or a folder.
JsonFileRead read_json_file(const std::filesystem::path& file);
// `name` in an open folder.
JsonFileRead read_json_file_in(int folder_fd, const std::string& name);

// Renames a file out of the way as "<name>.bak", or "<name>.bak.2" and so
// on, never over an earlier copy, and returns where it went.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file);

}  // namespace qv
