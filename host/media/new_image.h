// Ids for images the host adds, named by the millisecond: "edited_",
// "manual_" or "<source>_cropped_" followed by the time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

// Whole milliseconds since 1970-01-01 UTC; 0 for a clock before that.
std::uint64_t unix_millis();

// Adds `bytes` as "<prefix><millis>.png" to the open folder, whole or not
// at all, and answers with the new id. Two images added within one
// millisecond must not overwrite each other, so a taken name moves on to
// the next millisecond. The error is the OS text.
Result<std::string> create_new_image(const OpenedFolder& folder, const std::string& prefix, std::string_view bytes);

}  // namespace qv::media
