// The benches' generated recordings: a screen-like 30 fps picture, and the
// H.264 recording of it that a long bench can keep between its runs.
#pragma once

#include <filesystem>
#include <string>

namespace qv::media::bench {

// A still desktop with a taskbar and its clock, a titled window that jumps
// every `jump_sec` seconds, and a pointer that moves for two seconds and
// rests for two, so that the frames around a step differ; a lavfi source.
std::string screen_picture(int width, int height, double seconds, int jump_sec);

// The 1920x1080 H.264 recording with a tone that the media benches read,
// `seconds` long, made by `ffmpeg`. With QV_BENCH_RECORDINGS set to a
// folder, it is kept there under a name that gives its length and an
// earlier run's file is used again (twenty minutes take a long while to
// make); otherwise it is made afresh in `scratch`.
std::filesystem::path screen_recording(const std::filesystem::path& ffmpeg, const std::filesystem::path& scratch,
                                       double seconds);

}  // namespace qv::media::bench
