/*
 * Turns times, paths and sizes into argument lists; nothing here starts a process or opens a file.
 * The light video has three outcomes: times that read back as microseconds lead to a command with
 * an input seek or to one decoding from the start, and other times give the reference command. The
 * screenshot, probe, crop and import commands end in with_one_thread, which needs the output path
 * to be the last argument.
 */
#include "media/media_args.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "media/frame_clock.h"
#include "media/time_text.h"

namespace qv::media {

Args probe_args(const std::string& input) {
    return {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", input};
}

// Both times stand after "-i", so they are output options: positions on the input's own timeline,
// with what comes before the start decoded and dropped.
Args audio_args(const std::string& input, double start_sec, double end_sec, const std::string& output) {
    return {"-y",     "-i", input,        "-ss", format_seconds(start_sec), "-to", format_seconds(end_sec),
            "-vn",    "-acodec", "libmp3lame", "-q:a", "4", "-f", "mp3", output};
}

Args light_video_reference_args(const std::string& input, double start_sec, double end_sec,
                                const std::string& output) {
    // The -2 derives the width from the aspect ratio and keeps it divisible by two.
    return {"-y",   "-i",    input, "-ss", format_seconds(start_sec), "-to", format_seconds(end_sec),
            "-vf",  "scale=-2:720,fps=10", "-c:v", "mpeg4", "-q:v", "3", "-an", output};
}

namespace {

// An AVI file seeked into decodes its first frames after the seek
// differently, so its light video decodes from the start.
bool is_avi(const std::string& input) {
    // Only the name decides. If the last dot is in a folder name, the tail holds a slash and
    // cannot equal "avi".
    const std::size_t dot = input.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = input.substr(dot + 1);
    // Without the unsigned char cast, a negative char from a non-ASCII name would be undefined
    // behaviour in tolower.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "avi";
}

}  // namespace

// Integer division rounds down to the grid: 2,050,000 less the margin is 1,050,000, which gives
// 1,000,000. Starts below 1,100,000 give 0.
std::int64_t light_video_seek_us(std::int64_t start_us) {
    constexpr std::int64_t kGridUs = 100'000;  // one slot of fps=10
    constexpr std::int64_t kSeekMarginUs = 1'000'000;
    // A seek to 0 is left out: it saves nothing.
    return std::max<std::int64_t>(0, (start_us - kSeekMarginUs) / kGridUs * kGridUs);
}

Args light_video_args(const std::string& input, double start_sec, double end_sec, const std::string& output) {
    const std::string start_text = format_seconds(start_sec);
    const std::string end_text = format_seconds(end_sec);
    // Read back from the text rather than the doubles, so the arithmetic starts from the same
    // written value the reference command passes.
    const std::optional<std::int64_t> start_us = seek_text_us(start_text);
    const std::optional<std::int64_t> end_us = seek_text_us(end_text);
    if (!start_us || !end_us) return light_video_reference_args(input, start_sec, end_sec, output);

    const std::int64_t seek_us = light_video_seek_us(*start_us);
    Args args{"-y"};
    if (seek_us > 0 && !is_avi(input)) {
        // After an input seek the output times count from the seek point, so both lose seek_us;
        // otherwise the cut would come that much too late.
        args.insert(args.end(), {"-noaccurate_seek", "-ss", microseconds_text(seek_us), "-i", input, "-ss",
                                 microseconds_text(*start_us - seek_us), "-to", microseconds_text(*end_us - seek_us)});
    } else {
        args.insert(args.end(), {"-i", input, "-ss", start_text, "-to", end_text});
    }
    args.insert(args.end(), {"-vf", "fps=10,scale=-2:720", "-c:v", "mpeg4", "-q:v", "3", "-an", output});
    return args;
}

Args one_image_reference_args(double time_sec, const std::string& input, const std::string& scale,
                              const std::string& output) {
    return {"-y", "-ss", format_seconds(time_sec), "-i", input, "-vframes", "1", "-vf", scale, output};
}

Args with_one_thread(Args args) {
    if (args.empty()) return args;
    // The output pair goes in first, and "-i" is searched for afterwards, because an insertion can
    // invalidate iterators. The empty case has returned by now, as end() - 1 needs an element.
    args.insert(args.end() - 1, {"-threads", "1"});
    const auto input = std::find(args.begin(), args.end(), "-i");
    args.insert(input == args.end() ? args.begin() : input, {"-threads", "1"});
    return args;
}

Args screenshot_args(double time_sec, const std::string& input, const std::string& output) {
    return with_one_thread(one_image_reference_args(time_sec, input, kScreenshotScale, output));
}

Args frame_probe_args(double time_sec, const std::string& input, const std::string& output) {
    return with_one_thread(one_image_reference_args(time_sec, input, kFrameProbeScale, output));
}

std::string crop_filter(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    return "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(x) + ":" +
           std::to_string(y);
}

Args crop_args(const std::string& source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height, const std::string& output) {
    return with_one_thread({"-y", "-i", source, "-vf", crop_filter(x, y, width, height), output});
}

Args copy_image_args(const std::string& input, const std::string& output) {
    return with_one_thread({"-y", "-i", input, "-vframes", "1", output});
}

}  // namespace qv::media
