// Ids for images the host adds, named by the millisecond: "edited_",
// "manual_" or "<source>_cropped_" followed by the time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::media {

// Whole milliseconds since 1970-01-01 UTC; 0 for a clock before that.
std::uint64_t unix_millis();

struct NewImage {
    std::string id;
    std::filesystem::path file;
};

// Creates "<prefix><millis>.png" in `folder` exclusively and writes `bytes`
// into it. Two images added within one millisecond must not overwrite each
// other, so a taken name moves on to the next millisecond. A file that
// cannot be written whole is removed. The error is the OS text.
Result<NewImage> create_new_image(const std::filesystem::path& folder, const std::string& prefix,
                                  std::string_view bytes);

}  // namespace qv::media
