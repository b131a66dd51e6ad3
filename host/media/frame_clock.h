// How FFmpeg times the frames of an input it seeks into with "-ss T": the
// integer arithmetic that decides which frame a one-image command picks.
//
// FFmpeg reads T in whole microseconds, adds the container's start time,
// rescales that sum to the video stream's time base (to the nearest tick,
// halves away from zero) and subtracts it from every timestamp; frames that
// end up negative are dropped. So the command writes the first frame whose
// timestamp is at least first_kept_pts(T).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/ffprobe_output.h"

namespace qv::media {

struct FrameClock {
    std::int64_t start_us = 0;  // the container's start time
    std::int64_t time_base_num = 1;
    std::int64_t time_base_den = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The clock of the probed file's one video stream. Nothing when the probe
// does not settle the arithmetic: not exactly one video stream, a time base
// or start time that does not read, or a container other than MP4/QuickTime
// and Matroska/WebM (transport streams, for one, have their timestamps moved
// by FFmpeg when they jump; AVI with packed B-frames has other frames kept by
// a grouped run).
std::optional<FrameClock> frame_clock_from(const FfprobeOutput& probe);

// FFmpeg's reading of a seek text: microseconds, the digits past the sixth
// decimal dropped. Only the plain non-negative decimals that format_seconds
// writes ("12", "0.25"); nothing for anything else.
std::optional<std::int64_t> seek_text_us(std::string_view text);

// A microsecond count as a seek or duration text FFmpeg reads back exactly.
std::string microseconds_text(std::int64_t us);

// The smallest timestamp, in stream ticks, that a command seeking to
// `seek_us` keeps.
std::int64_t first_kept_pts(const FrameClock& clock, std::int64_t seek_us);

}  // namespace qv::media
