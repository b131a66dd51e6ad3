// What the project store takes out of a project archive: the JSON texts at
// its top level and the PNG images under "images/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_file.h"
#include "common/result.h"
#include "projects/zip_reader.h"

namespace qv::projects {

// JSON texts are held in memory and cross the bridge whole, so they are
// read within kMaxJsonBytes (common/json_file.h).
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

struct ProjectTexts {
    std::string project_json;
    std::string meta_json;
};

// The two texts a load takes from the archive open at `fd`, within the JSON
// bounds, once the archive's shape passes check_loadable_shape; the error is
// the load's message. Load and import both refuse an archive by this rule,
// so an archive that imports loads. Damaged pictures do not count: the load
// leaves them out.
Result<ProjectTexts> read_loadable_texts(int fd);

// Fails with the reason when loading the archive would refuse it for its
// shape: more entries than the reader takes, or images whose declared
// sizes exceed what one image or the whole archive may expand to. Reads
// only the directory.
Status check_loadable_shape(ZipReader& reader);

// The file name an archive entry is extracted under, or nothing when the
// entry is no image or its name could place a file outside the folder: the
// name must start with "images/", end with ".png" and hold no ".."; the
// file name is the part after the last "/", its image id (the name less
// ".png") passes the image-id rule (media/image_id.h: no "\", ":", ".",
// space or other punctuation), and it is short enough for the file system
// to create (NAME_MAX bytes).
std::optional<std::string> image_file_name(std::string_view entry_name);

}  // namespace qv::projects
