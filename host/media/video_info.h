// Turning FFprobe's output into the VideoInfo the page gets.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "media/ffprobe_output.h"
#include "media/media_commands.h"

namespace qv::media {

// The container section and the first video stream. Fails with
// "動画フォーマット情報を取得できませんでした" (no format section) or
// "映像ストリームが見つかりません（音声のみのファイルです）".
Result<VideoInfo> video_info_from(const FfprobeOutput& output, const std::string& path);

// From the recording's first timestamp to its end, in seconds: the
// container's duration, less the start time where the container counts
// its duration from zero (its streams end there) rather than from the
// first timestamp.
double recording_length(const FfprobeFormat& format, const std::vector<FfprobeStream>& streams);

// "H.264" for h264 and so on; other names in upper case.
std::string codec_display_name(const std::string& codec_name);

// A decimal floating-point text (sign, fraction, exponent, inf, nan); 0
// for anything else, white space included.
double parse_duration_text(const std::string& text);

// Digits with at most one leading "+", fitting in 64 bits; 0 otherwise.
std::uint64_t parse_size_text(const std::string& text);

// The text after its last "/" or "\".
std::string file_name_part(const std::string& path);

}  // namespace qv::media
