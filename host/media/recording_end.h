// What could be read of a recording at the end of a trimmed range, for
// telling a file cut short from one whose screen was still. A screen
// recorder writes no frame while nothing moves, so the picture may stop
// seconds before the sound and the container's end: when the last picture
// comes says nothing. What does is whether the data itself stops: every
// stream ending before the range does, or FFprobe finding the file's data
// ending before what its index promises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "media/media_args.h"
#include "media/sidecar_runner.h"

namespace qv::media {

struct RecordingEnd {
    // Where the last packet read in the range's tail ends, in seconds of
    // the recording (as the trim times count them); none when nothing
    // could be read there.
    std::optional<double> data_end_sec;
    // Where the container says the recording ends.
    double index_end_sec = 0;
    bool has_audio = false;
    // The data stops within the range short of what the file's index
    // promises: FFprobe reported it (a partial file, a file that ended
    // prematurely, no index at all), or an AVI's header counts frames that
    // are not there.
    bool ends_early = false;
};

void to_json(nlohmann::ordered_json& j, const RecordingEnd& end);

// How much of the range's end is read: enough for a still picture's gap to
// hold sound packets, and short enough to cost little on a long recording.
inline constexpr std::int64_t kRecordingTailUs = 10'000'000;

// The packets of [from_us, to_us] of the recording's own clock.
Args recording_tail_args(const std::string& input, std::int64_t from_us, std::int64_t to_us);

// Whether FFprobe's error output tells of data ending before it should.
bool reports_data_ending_early(std::string_view stderr_text);

// What the probe (probe_args) and the tail's packets (recording_tail_args)
// of a range ending at `trim_end_sec` tell; a probe that failed leaves the
// tail unread.
RecordingEnd recording_end_from(const SidecarOutput& probe, const SidecarOutput& tail, double trim_end_sec);

// Runs both over [trim_start_sec, trim_end_sec] of the recording at
// `video_path`. Fails only when FFprobe cannot be found or run, or the path
// names no regular file; a file FFprobe cannot open at all reads as nothing
// read, ending early.
Result<RecordingEnd> read_recording_end(const AppHandle& app, const std::string& video_path, double trim_start_sec,
                                        double trim_end_sec);

}  // namespace qv::media
