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
// reads, in order; none when the packets do not read. The run starts at
// the keyframe a seek to `from_us` decodes from, so that one is among them.
//
// The light video and the step pictures of one analysis both ask for the
// keyframes of the same recording, and listing the packets reads the whole
// range: a listing is kept for the last few recordings and answers a later
// range it covers, as long as the file is the one it was made from (same
// path, file, size and modification time).
std::vector<std::int64_t> recording_keyframes(const std::filesystem::path& ffprobe, const std::string& input,
                                              const FrameClock& clock, std::int64_t from_us, std::int64_t to_us);

}  // namespace qv::media
