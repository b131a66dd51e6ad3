// The FFmpeg and FFprobe command lines, one argument per element (no shell,
// no quoting). `input` is the input as FFmpeg gets it (see page_input.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::media {

using Args = std::vector<std::string>;

Args probe_args(const std::string& input);
Args audio_args(const std::string& input, double start_sec, double end_sec, const std::string& output);
Args light_video_args(const std::string& input, double start_sec, double end_sec, const std::string& output);
// The pictures' scale filters: screenshots no wider than 1920 pixels, and
// the small frames that stable-frame selection compares.
inline constexpr const char* kScreenshotScale = "scale='min(1920,iw)':-1";
inline constexpr const char* kFrameProbeScale = "scale=320:-1";

Args screenshot_args(double time_sec, const std::string& input, const std::string& output);
Args frame_probe_args(double time_sec, const std::string& input, const std::string& output);
Args crop_args(const std::string& source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height, const std::string& output);
Args copy_image_args(const std::string& input, const std::string& output);

// FFmpeg's crop filter: "crop={width}:{height}:{x}:{y}".
std::string crop_filter(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace qv::media
