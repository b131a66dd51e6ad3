// Many frames of one video from few FFmpeg runs.
//
// A one-image command ("-ss T -i V -vframes 1 -vf SCALE out.png") seeks to
// the keyframe before T and decodes forward to it, so the ten images of one
// step decode the same frames ten times over. A grouped run seeks once, to
// the earliest time of a group, and its select filter keeps exactly the
// frames the one-image commands would write: for each time, the first frame
// at or after that command's first kept timestamp (see frame_clock.h). The
// frames then pass the same scale filter and PNG encoder, so each file is
// byte for byte the one-image command's.
//
// Whatever a grouped run does not settle is left to the one-image command:
// a time past the end (it writes nothing, and says so its own way), a run
// that failed, a video whose timing the probe does not settle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "media/frame_clock.h"
#include "media/media_args.h"

namespace qv::media {

struct FrameGroup {
    std::vector<std::size_t> members;  // indexes of the times, earliest first
};

// Sorts the times (microseconds; nothing for a time to leave out) into runs:
// neighbours at most a few seconds apart share one, up to `most_per_group`
// times each. A time alone gets no group, as its own command costs the same.
std::vector<FrameGroup> plan_frame_groups(const std::vector<std::optional<std::int64_t>>& times_us,
                                          std::size_t most_per_group);

// Decoding a few seconds between two times costs less than starting FFmpeg
// again and decoding up from the keyframe before the later one.
inline constexpr std::int64_t kJoinGapUs = 3'000'000;
// The fewest times per group when a request is split to keep every core
// busy, and the most: FFmpeg's expression reader refuses a select sum of
// 99 terms or more ("Cannot allocate memory"), and a run that fails leaves
// all its times to the one-image commands.
inline constexpr std::size_t kFewestPerGroup = 4;
inline constexpr std::size_t kMostPerGroup = 90;

// A grouped run reads this far past its last time: enough for the frame at
// or after it in any recording of one frame a second or more. A time whose
// frame lies further on is left to its own command.
inline constexpr std::int64_t kReadPastUs = 1'000'000;

// A group split off a longer row of near times spans at least this much:
// each group seeks to the keyframe before it and decodes up from there,
// which costs about as much as decoding a few seconds of the row, so
// smaller groups would only spend the cores on seeks.
inline constexpr std::int64_t kLeastSplitSpanUs = 10'000'000;

// The clock of the recording's video, from a probe; nothing when the probe
// fails or does not settle it.
std::optional<FrameClock> probe_frame_clock(const AppHandle& app, const std::string& input);

// The select filter that keeps, after a seek, the first frame at or after
// each pick (ticks after the first frame the seek keeps; distinct, rising).
std::string select_frames_filter(const std::vector<std::int64_t>& picks);

// The grouped command: seek to `seek_text`, read `duration_text` on, keep
// the first frame at or after each of `picks` (distinct ticks after the
// first frame the seek keeps), print each kept frame's timestamp, scale and
// write them to `output_pattern` ("...%d.png", numbered from 1), and stop
// after as many frames as there are picks.
Args grouped_frames_args(const std::string& seek_text, const std::string& duration_text, const std::string& input,
                         const std::vector<std::int64_t>& picks, const std::string& scale_filter,
                         const std::string& output_pattern);

// The timestamps the showinfo filter printed, in the order of the frames;
// nothing when a frame's timestamp does not read, as the files could then
// not be told apart. `filter_tag` is how its log lines' tag begins: the
// one unnamed showinfo of a chain, or a named one ("showinfo@shots").
std::optional<std::vector<std::int64_t>> shown_frame_pts(std::string_view log,
                                                         std::string_view filter_tag = "Parsed_showinfo_");

// The 1-based number of the written frame that a pick selected: the first
// shown frame at or after it; nothing when the run read no such frame.
std::optional<std::size_t> frame_of_pick(const std::vector<std::int64_t>& shown, std::int64_t pick);

// `path` with each "%" doubled, for an image-sequence pattern.
std::string pattern_escaped(const std::string& path);

// How many FFmpeg runs on this video go at once: one per core, fewer when
// they would take more than the share of the available memory that
// parallel_limit allows (a 4K recording's runs take some 290 MiB each).
std::size_t runs_at_once(const FrameClock& clock);

// For each time whose `wanted` is set: the file in `scratch` that holds the
// frame the one-image command with `scale_filter` would write, or nothing
// where that command must settle it. The runs go several at once; the exit
// path stops them through their side programs.
std::vector<std::optional<std::filesystem::path>> extract_grouped_frames(
    const AppHandle& app, const std::filesystem::path& ffmpeg, const std::string& input,
    const std::vector<double>& times, const std::vector<bool>& wanted, const std::string& scale_filter,
    const std::filesystem::path& scratch);

}  // namespace qv::media
