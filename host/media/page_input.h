// Files the page names reach FFmpeg only as existing regular files through
// the "file:" protocol, so a path can never open a network address, a
// concatenation list or a pipe instead.
#pragma once

#include <string>

#include "common/result.h"

namespace qv::media {

// "file:" followed by the absolute form of the path.
std::string file_protocol_input(const std::string& path);

// The path an input text names: the path itself after "file:", else the
// text as it is.
std::string input_file_path(const std::string& input);

// The video check of the extraction commands: the path must name a regular
// file (links followed). Fails with "動画ファイルにアクセスできません: {os
// error} (path: {path})" or "動画ファイルではありません: {path}"; gives the
// input text for FFmpeg.
Result<std::string> video_input(const std::string& path);

}  // namespace qv::media
