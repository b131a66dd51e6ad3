/*
 * Picks a content type from a fixed table by the lower-cased extension of a path. The file itself
 * is not read, and a name without a known extension gets the generic binary type.
 */
#include "shell/media_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::shell {

std::string media_type_for_path(const std::string& path) {
    static const std::array<std::pair<const char*, const char*>, 12> types = {{
        {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},
        {".mov", "video/quicktime"},
        {".mkv", "video/x-matroska"},
        {".webm", "video/webm"},
        {".avi", "video/x-msvideo"},
        {".mp3", "audio/mpeg"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".pdf", "application/pdf"},
    }};
    const size_t dot = path.find_last_of('.');
    // A slash after the last dot means the dot belongs to a folder: in "/clips.mp4/take" the file
    // has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "application/octet-stream";
    std::string extension = path.substr(dot);
    // Makes "A.MP4" match ".mp4". The parameter is unsigned because std::tolower is undefined for
    // negative values, which bytes of UTF-8 names can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : types) {
        if (extension == ext) return type;
    }
    return "application/octet-stream";
}

}  // namespace qv::shell
