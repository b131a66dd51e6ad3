/*
 * Turns a path into FFmpeg input text and back: video_input passes on only what stat finds to be a
 * regular file, and input_file_path takes off the prefix file_protocol_input puts on.
 */
#include "media/page_input.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

#include "common/files.h"

namespace qv::media {

std::string file_protocol_input(const std::string& path) {
    std::error_code ec;
    // With the error_code this reports failure without throwing; the path then goes out as given,
    // still behind the prefix.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return "file:" + (ec ? path : absolute.string());
}

std::string input_file_path(const std::string& input) {
    constexpr std::string_view kFileProtocol = "file:";
    return input.starts_with(kFileProtocol) ? input.substr(kFileProtocol.size()) : input;
}

Result<std::string> video_input(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return make_error("動画ファイルにアクセスできません: " + os_error_text(errno) + " (path: " + path + ")");
    }
    if (!S_ISREG(info.st_mode)) return make_error("動画ファイルではありません: " + path);
    return file_protocol_input(path);
}

}  // namespace qv::media
