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
// The light video's reference command: decodes from the start of the file
// and scales every frame before fps=10 drops most of them.
Args light_video_reference_args(const std::string& input, double start_sec, double end_sec,
                                const std::string& output);
// The same bytes for less work: fps=10 before the scale, and, for a start
// past the first second, a seek on the input to a point on the 10 fps grid
// at least a second before the start. The input seek keeps the frames from
// the keyframe on (-noaccurate_seek), so each 10 fps slot still sees the
// frame it shows in the reference command, also after a long still part of
// a variable-rate recording; the output -ss/-to then cut the same frames.
// Times the seek arithmetic cannot read (negative ones) get the reference;
// an AVI input is not seeked into.
Args light_video_args(const std::string& input, double start_sec, double end_sec, const std::string& output);
// Where light_video_args seeks the input for a start of `start_us`
// microseconds: decoding begins at the last keyframe at or before it. 0 when
// the command decodes from the start of the file.
std::int64_t light_video_seek_us(std::int64_t start_us);
// The pictures' scale filters: screenshots no wider than 1920 pixels, and
// the small frames that stable-frame selection compares.
inline constexpr const char* kScreenshotScale = "scale='min(1920,iw)':-1";
inline constexpr const char* kFrameProbeScale = "scale=320:-1";

// One picture at a time: the reference command seeks to the time and
// writes the first frame at or after it through `scale`.
Args one_image_reference_args(double time_sec, const std::string& input, const std::string& scale,
                              const std::string& output);
// Picture runs go side by side, so each decodes and encodes on one thread:
// a decoder's or PNG encoder's frame threads each hold pictures of their
// own, which more than doubles a run's memory at 1080p, and the cores are
// already shared out between the runs. Both are exact, so the files are
// the reference's bytes. The option goes just before the input and just
// before the output (the last argument).
Args with_one_thread(Args args);
Args screenshot_args(double time_sec, const std::string& input, const std::string& output);
Args frame_probe_args(double time_sec, const std::string& input, const std::string& output);
// A crop and an import decode one picture, on one thread too: the address
// space FFmpeg's threads reserve would grow with the cores, and a picture
// run is held to a fixed one (kPictureRunLimits).
Args crop_args(const std::string& source, std::uint32_t x, std::uint32_t y, std::uint32_t width,
               std::uint32_t height, const std::string& output);
Args copy_image_args(const std::string& input, const std::string& output);

// FFmpeg's crop filter: "crop={width}:{height}:{x}:{y}".
std::string crop_filter(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace qv::media
