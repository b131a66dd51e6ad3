// The video packets of a recording as FFprobe lists them, and its
// keyframes: where a run that seeks into the recording starts decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/frame_clock.h"
#include "media/media_args.h"

namespace qv::media {

// The video packets of a file, in the order they are stored.
struct VideoPackets {
    std::vector<std::int64_t> times_us;
    std::vector<bool> keyframes;
};

Args packets_args(const std::string& file);

// The packets of the recording from `from_us` to `to_us` of its own clock.
Args recording_packets_args(const std::string& input, std::int64_t from_us, std::int64_t to_us);

// FFprobe's "0.100000,K_" lines; nothing when one does not read.
std::optional<VideoPackets> read_packets(const std::string& csv);

// The keyframes of the video in [from_us, to_us], in the times a seek
// reads, in order; none when the packets do not read.
std::vector<std::int64_t> recording_keyframes(const std::filesystem::path& ffprobe, const std::string& input,
                                              const FrameClock& clock, std::int64_t from_us, std::int64_t to_us);

}  // namespace qv::media
