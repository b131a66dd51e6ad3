// Whether a screenshot's image data inflates, worked out once per version of
// its file: an export asks for every picture of the manual, and a picture
// whose data was whole is whole until its file changes.
#pragma once

#include <optional>
#include <string>

namespace qv::media {

// png_data_fault of the open file, or nothing at once for a `version`
// (screenshot_store's file version) found whole before. An empty version
// (a file written a moment ago) is checked each time.
std::optional<std::string> picture_data_fault(int fd, const std::string& version);

}  // namespace qv::media
