#include "media/step_pictures.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/files.h"
#include "media/frame_clock.h"
#include "media/frame_groups.h"
#include "media/parallel_runs.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

std::optional<std::int64_t> seek_us_of(double seconds) { return seek_text_us(format_seconds(seconds)); }

// One step's part in a run.
struct StepWindow {
    std::size_t step = 0;
    std::vector<std::int64_t> probe_us;  // per candidate
    std::set<std::int64_t> shot_us;      // every picture a possible chosen time asks for
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
};

std::optional<StepWindow> window_of(std::size_t step, const StepProbes& probes, const ScreenshotPlan& plan) {
    StepWindow window;
    window.step = step;
    for (double c : probes.candidate_sec) {
        const std::optional<std::int64_t> us = seek_us_of(c);
        if (!us) return std::nullopt;
        window.probe_us.push_back(*us);
    }
    if (window.probe_us.empty()) return std::nullopt;
    // The search answers one of the candidate times or the given time.
    std::vector<double> possible = probes.candidate_sec;
    possible.push_back(probes.given_sec);
    for (double chosen : possible) {
        for (double t : planned_screenshot_times(chosen, plan)) {
            if (std::optional<std::int64_t> us = seek_us_of(t)) window.shot_us.insert(*us);
        }
    }
    const auto [low, high] = std::minmax_element(window.probe_us.begin(), window.probe_us.end());
    window.first_us = std::min(*low, window.shot_us.empty() ? *low : *window.shot_us.begin());
    window.last_us = std::max(*high, window.shot_us.empty() ? *high : *window.shot_us.rbegin());
    return window;
}

struct StepGroup {
    std::vector<StepWindow> steps;
    std::set<std::int64_t> probe_us;
    std::set<std::int64_t> shot_us;
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
};

// Steps in time order, neighbours sharing a run; a group is closed for
// size only once it spans enough to be worth its own seek.
std::vector<StepGroup> plan_step_groups(std::vector<StepWindow> windows, std::size_t runs) {
    std::stable_sort(windows.begin(), windows.end(),
                     [](const StepWindow& a, const StepWindow& b) { return a.first_us < b.first_us; });
    std::set<std::int64_t> all_shots;
    for (const StepWindow& w : windows) all_shots.insert(w.shot_us.begin(), w.shot_us.end());
    const std::size_t share = std::clamp((all_shots.size() + 2 * runs - 1) / (2 * runs), kFewestPerGroup,
                                         kMostPerGroup);

    std::vector<StepGroup> groups;
    for (StepWindow& w : windows) {
        if (!groups.empty()) {
            StepGroup& last = groups.back();
            std::set<std::int64_t> probes = last.probe_us, shots = last.shot_us;
            probes.insert(w.probe_us.begin(), w.probe_us.end());
            shots.insert(w.shot_us.begin(), w.shot_us.end());
            const bool near = w.first_us <= last.last_us + kJoinGapUs;
            const bool fits = probes.size() <= kMostPerGroup && shots.size() <= kMostPerGroup;
            const bool full = last.shot_us.size() >= share && last.last_us - last.first_us >= kLeastSplitSpanUs;
            if (near && fits && !full) {
                last.probe_us = std::move(probes);
                last.shot_us = std::move(shots);
                last.first_us = std::min(last.first_us, w.first_us);
                last.last_us = std::max(last.last_us, w.last_us);
                last.steps.push_back(std::move(w));
                continue;
            }
        }
        StepGroup group;
        group.probe_us.insert(w.probe_us.begin(), w.probe_us.end());
        group.shot_us = w.shot_us;
        group.first_us = w.first_us;
        group.last_us = w.last_us;
        group.steps.push_back(std::move(w));
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::int64_t> distinct(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

void remove_numbered(const fs::path& folder, const std::string& prefix, std::size_t count) {
    std::error_code ec;
    for (std::size_t n = 1; n <= count; ++n) fs::remove(folder / (prefix + std::to_string(n) + ".png"), ec);
}

// The value after "key:" up to the next space or line end.
std::string_view field_value(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + key.size();
    const std::size_t to = std::min(line.find(' ', from), line.size());
    return line.substr(from, to - from);
}

struct GroupOutcome {
    std::vector<std::pair<std::int64_t, fs::path>> pictures;
};

}  // namespace

Args step_pictures_args(const std::string& seek_text, const std::string& duration_text, const std::string& input,
                        const std::vector<std::int64_t>& probe_picks, const std::vector<std::int64_t>& shot_picks,
                        const std::string& probe_pattern, const std::string& shot_pattern) {
    const std::string graph = std::string("[0:v]split=2[probes][shots];[probes]") + select_frames_filter(probe_picks) +
                              ",showinfo@probes," + kFrameProbeScale + "[p];[shots]" +
                              select_frames_filter(shot_picks) + ",showinfo@shots," + kScreenshotScale + "[s]";
    // One thread for each part, as in every picture run (media_args.h); each
    // row stops at its last pick, the run once both have.
    return {"-y", "-nostats", "-threads", "1", "-ss", seek_text, "-t", duration_text, "-i", input,
            "-filter_complex", graph,
            "-map", "[p]", "-fps_mode", "passthrough", "-frames:v", std::to_string(probe_picks.size()), "-threads", "1",
            probe_pattern,
            "-map", "[s]", "-fps_mode", "passthrough", "-frames:v", std::to_string(shot_picks.size()),
            "-compression_level", "1", "-threads", "1", shot_pattern};
}

std::optional<FrameColours> shown_colours(std::string_view log, std::string_view filter_tag) {
    std::optional<FrameColours> colours;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line = log.substr(at, end - at);
        at = end + 1;
        if (line.size() <= filter_tag.size() || line[0] != '[' || line.substr(1, filter_tag.size()) != filter_tag) continue;
        if (line.find("color_primaries:") == std::string_view::npos) continue;
        FrameColours these{std::string(field_value(line, "color_primaries:")), std::string(field_value(line, "color_trc:"))};
        if (these.primaries.empty() || these.transfer.empty()) return std::nullopt;
        if (colours && *colours != these) return std::nullopt;
        colours = std::move(these);
    }
    return colours;
}

Args picture_reencode_args(const std::string& input_pattern, const FrameColours& colours,
                           const std::string& output_pattern) {
    Args args{"-y", "-nostats", "-v", "error", "-threads", "1", "-f", "image2", "-i", input_pattern};
    std::string params;
    if (colours.primaries != "unknown") params += "color_primaries=" + colours.primaries;
    if (colours.transfer != "unknown") params += (params.empty() ? "" : ":") + std::string("color_trc=") + colours.transfer;
    if (!params.empty()) args.insert(args.end(), {"-vf", "setparams=" + params});
    args.insert(args.end(), {"-fps_mode", "passthrough", "-threads", "1", output_pattern});
    return args;
}

StepPictures extract_step_pictures(const AppHandle& app, const fs::path& ffmpeg, const std::string& input,
                                   const std::vector<StepProbes>& steps, const ScreenshotPlan& plan,
                                   const ChooseFromProbes& choose, const fs::path& probe_folder) {
    StepPictures outcome;
    outcome.probes.resize(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) outcome.probes[i].resize(steps[i].candidate_sec.size());
    outcome.chosen.resize(steps.size());

    std::vector<StepWindow> windows;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (std::optional<StepWindow> w = window_of(i, steps[i], plan)) windows.push_back(std::move(*w));
    }
    if (windows.empty()) return outcome;
    const std::optional<FrameClock> clock = probe_frame_clock(app, input);
    if (!clock) return outcome;
    Result<ScratchFolder> folder = ScratchFolder::create("ready_pictures_");
    if (!folder) return outcome;
    outcome.ready.folder = std::make_shared<ScratchFolder>(std::move(*folder));
    const fs::path shots_folder = outcome.ready.folder->path();

    const std::size_t at_once = runs_at_once(*clock);
    const std::vector<StepGroup> groups = plan_step_groups(std::move(windows), at_once);
    std::vector<GroupOutcome> made(groups.size());

    // Each group writes only its own steps' entries and its own outcome.
    (void)run_indexed(
        groups.size(),
        [&](std::size_t g) -> std::optional<std::string> {
            const StepGroup& group = groups[g];
            const std::int64_t first_kept = first_kept_pts(*clock, group.first_us);
            const auto pick_of = [&](std::int64_t us) { return first_kept_pts(*clock, us) - first_kept; };
            std::vector<std::int64_t> probe_picks, shot_picks;
            for (std::int64_t us : group.probe_us) probe_picks.push_back(pick_of(us));
            for (std::int64_t us : group.shot_us) shot_picks.push_back(pick_of(us));
            probe_picks = distinct(std::move(probe_picks));
            shot_picks = distinct(std::move(shot_picks));

            const std::string tag = "g" + std::to_string(g) + "_";
            const Args args = step_pictures_args(
                microseconds_text(group.first_us), microseconds_text(group.last_us - group.first_us + kReadPastUs),
                input, probe_picks, shot_picks, pattern_escaped((probe_folder / (tag + "p")).string()) + "%d.png",
                pattern_escaped((shots_folder / (tag + "s")).string()) + "%d.png");
            Result<SidecarOutput> run = run_sidecar("FFmpeg", ffmpeg, "ffmpeg", args);
            const std::optional<std::vector<std::int64_t>> shown_shots =
                run ? shown_frame_pts(run->stderr_bytes, "showinfo@shots") : std::nullopt;
            const std::size_t written_shots = shown_shots ? shown_shots->size() : shot_picks.size();
            if (!run || run->exit_code != 0) {
                remove_numbered(shots_folder, tag + "s", written_shots);
                return std::nullopt;
            }
            const std::optional<std::vector<std::int64_t>> shown_probes =
                shown_frame_pts(run->stderr_bytes, "showinfo@probes");
            if (!shown_probes) {
                remove_numbered(shots_folder, tag + "s", written_shots);
                return std::nullopt;
            }

            std::vector<const StepWindow*> settled;
            for (const StepWindow& w : group.steps) {
                std::vector<std::optional<fs::path>>& files = outcome.probes[w.step];
                for (std::size_t k = 0; k < w.probe_us.size(); ++k) {
                    const std::optional<std::size_t> frame = frame_of_pick(*shown_probes, pick_of(w.probe_us[k]));
                    if (!frame) continue;
                    const fs::path file = probe_folder / (tag + "p" + std::to_string(*frame) + ".png");
                    if (is_nonempty_file(file)) files[k] = file;
                }
                outcome.chosen[w.step] = choose(w.step, files);
                if (outcome.chosen[w.step]) settled.push_back(&w);
            }

            // The pictures of the chosen times, each written frame once.
            const std::optional<FrameColours> colours = shown_colours(run->stderr_bytes, "showinfo@shots");
            std::map<std::size_t, std::vector<std::int64_t>> wanted;  // written frame -> its times
            if (shown_shots && colours) {
                for (const StepWindow* w : settled) {
                    for (double t : planned_screenshot_times(*outcome.chosen[w->step], plan)) {
                        const std::optional<std::int64_t> us = seek_us_of(t);
                        if (!us || !w->shot_us.count(*us)) continue;
                        if (std::optional<std::size_t> frame = frame_of_pick(*shown_shots, pick_of(*us))) {
                            wanted[*frame].push_back(*us);
                        }
                    }
                }
            }
            std::size_t kept = 0;
            std::vector<std::vector<std::int64_t>> times_of_kept;
            for (const auto& [frame, times] : wanted) {
                const fs::path from = shots_folder / (tag + "s" + std::to_string(frame) + ".png");
                std::error_code ec;
                if (!is_nonempty_file(from)) continue;
                fs::rename(from, shots_folder / (tag + "k" + std::to_string(kept + 1) + ".png"), ec);
                if (ec) continue;
                ++kept;
                times_of_kept.push_back(times);
            }
            remove_numbered(shots_folder, tag + "s", written_shots);
            if (kept == 0) return std::nullopt;

            Result<SidecarOutput> reencoded = run_sidecar(
                "FFmpeg", ffmpeg, "ffmpeg",
                picture_reencode_args(pattern_escaped((shots_folder / (tag + "k")).string()) + "%d.png", *colours,
                                      pattern_escaped((shots_folder / (tag + "r")).string()) + "%d.png"));
            remove_numbered(shots_folder, tag + "k", kept);
            if (!reencoded || reencoded->exit_code != 0) {
                remove_numbered(shots_folder, tag + "r", kept);
                return std::nullopt;
            }
            for (std::size_t n = 0; n < kept; ++n) {
                const fs::path file = shots_folder / (tag + "r" + std::to_string(n + 1) + ".png");
                if (!is_nonempty_file(file)) continue;
                for (std::int64_t us : times_of_kept[n]) made[g].pictures.emplace_back(us, file);
            }
            return std::nullopt;
        },
        at_once);

    for (const GroupOutcome& group : made) {
        for (const auto& [us, file] : group.pictures) outcome.ready.by_seek_us.emplace(us, file);
    }
    return outcome;
}

}  // namespace qv::media
