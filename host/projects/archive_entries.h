// What the project store takes out of a project archive: the JSON texts at
// its top level and the PNG images under "images/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "projects/zip_reader.h"

namespace qv::projects {

// JSON texts are held in memory and cross the bridge, so they are bounded
// well below what an image may take.
inline constexpr std::uint64_t kMaxJsonBytes = 256ull << 20;
inline constexpr std::uint64_t kMaxImageBytes = 256ull << 20;

struct TextEntry {
    enum class State { missing, unopenable, read_failed, read };
    State state = State::missing;
    std::string text;  // read: the entry's text; read_failed: the reason
};

// Looks for the first entry of each exact name and reads it as UTF-8 text,
// stopping once all are found. Fails only when the directory cannot be
// walked (the reader's text).
Result<std::vector<TextEntry>> read_text_entries(ZipReader& reader,
                                                 const std::vector<std::string>& names);

// The file name an archive entry is extracted under, or nothing when the
// entry is no image or its name could place a file outside the folder: the
// name must start with "images/", end with ".png" and hold no ".."; the
// file name is the part after the last "/" and holds no "\" or ":".
std::optional<std::string> image_file_name(std::string_view entry_name);

}  // namespace qv::projects
