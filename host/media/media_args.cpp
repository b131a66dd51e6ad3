#include "media/media_args.h"

#include "media/time_text.h"

namespace qv::media {

Args probe_args(const std::string& input) {
    return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", input};
}

Args audio_args(const std::string& input, double start_sec, double end_sec, const std::string& output) {
    return {"-y",     "-i", input,        "-ss", format_seconds(start_sec), "-to", format_seconds(end_sec),
            "-vn",    "-acodec", "libmp3lame", "-q:a", "4", "-f", "mp3", output};
}

Args light_video_args(const std::string& input, double start_sec, double end_sec, const std::string& output) {
    return {"-y",   "-i",    input, "-ss", format_seconds(start_sec), "-to", format_seconds(end_sec),
            "-vf",  "scale=-2:720,fps=10", "-c:v", "mpeg4", "-q:v", "3", "-an", output};
}

Args screenshot_args(double time_sec, const std::string& input, const std::string& output) {
    return {"-y", "-ss", format_seconds(time_sec), "-i", input, "-vframes", "1", "-vf", kScreenshotScale, output};
}

Args frame_probe_args(double time_sec, const std::string& input, const std::string& output) {
    return {"-y", "-ss", format_seconds(time_sec), "-i", input, "-vframes", "1", "-vf", kFrameProbeScale, output};
}

std::string crop_filter(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    return "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(x) + ":" +
           std::to_string(y);
}

Args crop_args(const std::string& source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height, const std::string& output) {
    return {"-y", "-i", source, "-vf", crop_filter(x, y, width, height), output};
}

Args copy_image_args(const std::string& input, const std::string& output) {
    return {"-y", "-i", input, "-vframes", "1", output};
}

}  // namespace qv::media
