// Where the installed copy of a side program (FFmpeg, FFprobe) lies.
#pragma once

#include <filesystem>
#include <string>

#include "common/app_handle.h"
#include "common/result.h"

namespace qv::media {

// The file name the packaging gives a side program: the name followed by
// the target triple, e.g. "ffmpeg-x86_64-unknown-linux-gnu".
std::string sidecar_file_name(const std::string& name);

// The development folder's "binaries/<file>" (only when the build names a
// development folder), then the resource folder's "binaries/<file>". Any
// entry counts as found, whatever its kind; the start then tells.
// Fails with "sidecar バイナリが見つかりません: {file}（検索パス: {first}）".
Result<std::filesystem::path> sidecar_path(const AppHandle& app, const std::string& name);

}  // namespace qv::media
