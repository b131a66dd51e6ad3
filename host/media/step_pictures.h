// The stable-frame probes of each step and the screenshots its chosen time
// will ask for, from one decode of the step's window.
//
// The stable-frame search decodes the frames around each step time to
// compare small copies of them; the screenshots that follow decode the
// same frames again, and more around them. Told the screenshot plan, one
// run per stretch of the recording keeps both: the probes, and, with a fast
// compression, every full-size frame that any step's possible chosen times
// could ask for (the chosen time is not known before the last probe is
// decoded). Once the steps' times are chosen, their pictures are encoded
// again with the one-image command's encoder settings and frame
// properties, which gives that command's bytes; the other frames are
// dropped. A stretch whose run or re-encoding fails leaves its probes or
// pictures to the one-image commands, as if it had not run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "media/media_args.h"
#include "media/ready_pictures.h"
#include "media/screenshot_plan.h"

namespace qv::media {

struct StepProbes {
    double given_sec = 0;                // the step's own time
    std::vector<double> candidate_sec;   // where its probes are taken
};

// The chosen time of a step from its probe files (one per candidate, in
// candidate order; nothing where the run wrote none), or nothing when the
// missing probes must first be taken one by one.
using ChooseFromProbes =
    std::function<std::optional<double>(std::size_t step, const std::vector<std::optional<std::filesystem::path>>& probes)>;

struct StepPictures {
    // Per step and candidate: the probe file, in `probe_folder`.
    std::vector<std::vector<std::optional<std::filesystem::path>>> probes;
    // Per step: the time `choose` gave, for the steps settled here.
    std::vector<std::optional<double>> chosen;
    // The screenshots of the chosen times.
    ReadyPictures ready;
};

StepPictures extract_step_pictures(const AppHandle& app, const std::filesystem::path& ffmpeg, const std::string& input,
                                   const std::vector<StepProbes>& steps, const ScreenshotPlan& plan,
                                   const ChooseFromProbes& choose, const std::filesystem::path& probe_folder);

// The stretches the runs decode, each from its first time to its last (in
// microseconds), so that every time asked for lies in exactly one and no
// frame is decoded twice: nearby times share a stretch, split into about
// `runs` equal ones where they crowd together, the cuts just after
// keyframes where `keyframes_us` (in order, in the times a seek reads)
// tells them.
std::vector<std::pair<std::int64_t, std::int64_t>> plan_stretches(const std::set<std::int64_t>& probe_us,
                                                                  const std::set<std::int64_t>& shot_us,
                                                                  std::size_t runs,
                                                                  const std::vector<std::int64_t>& keyframes_us = {});

// The run of one stretch: seek, read on, and keep two rows of frames, the
// probes through `probe_scale` into `probe_pattern` and the full-size
// pictures through `shot_scale` with the fastest PNG compression into
// `shot_pattern`, each frame's timestamp printed by "showinfo@probes" and
// "showinfo@shots"; a row without picks is left out.
Args step_pictures_args(const std::string& seek_text, const std::string& duration_text, const std::string& input,
                        const std::vector<std::int64_t>& probe_picks, const std::vector<std::int64_t>& shot_picks,
                        const std::string& probe_pattern, const std::string& shot_pattern);

// What the PNG encoder writes of a frame besides its pixels and aspect:
// the colour primaries and transfer, as showinfo names them.
struct FrameColours {
    std::string primaries;
    std::string transfer;
    bool operator==(const FrameColours&) const = default;
};

// The colours the named showinfo printed, the same for every frame;
// nothing when it printed none or frames differ.
std::optional<FrameColours> shown_colours(std::string_view log, std::string_view filter_tag);

// Re-encodes the fast-compressed pictures `input_pattern` (numbered from 1)
// with the encoder's own settings into `output_pattern`, the colours set
// back (a PNG read back keeps its pixels and aspect, not its colours).
Args picture_reencode_args(const std::string& input_pattern, const FrameColours& colours,
                           const std::string& output_pattern);

}  // namespace qv::media
