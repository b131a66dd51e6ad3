#include "media/step_pictures.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/files.h"
#include "media/frame_clock.h"
#include "media/frame_groups.h"
#include "media/output_file.h"
#include "media/parallel_runs.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"
#include "media/video_packets.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

std::optional<std::int64_t> seek_us_of(double seconds) { return seek_text_us(format_seconds(seconds)); }

// One step's probes, and every picture a possible chosen time asks for.
struct StepWindow {
    std::size_t step = 0;
    std::vector<std::int64_t> probe_us;  // per candidate
    std::set<std::int64_t> shot_us;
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
    return window;
}

// How far before its time a seek may start decoding: FFmpeg seeks 3/23 s
// early in inputs whose video has B-frames, unless the container seeks by
// presentation times.
constexpr std::int64_t kSeekBackOffUs = 150'000;

// A stretch of the recording that one run decodes, and the times of both
// rows it keeps there.
struct Stretch {
    std::vector<std::int64_t> probe_us;  // rising, distinct
    std::vector<std::int64_t> shot_us;   // rising, distinct
    std::int64_t first_us = 0;
    std::int64_t last_us = 0;
};

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> plan_stretches(const std::set<std::int64_t>& probe_us,
                                                                  const std::set<std::int64_t>& shot_us,
                                                                  std::size_t runs,
                                                                  const std::vector<std::int64_t>& keyframes_us) {
    // Neighbouring steps' windows overlap; cut by step, a dense manual's
    // runs each decoded the seconds the next one decodes again. Cut by
    // time instead, every frame is decoded by one run: apart where nothing
    // is asked for over a few seconds, and else in about equal stretches,
    // one per run at once, none shorter than is worth a seek.
    std::set<std::int64_t> all = probe_us;
    all.insert(shot_us.begin(), shot_us.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    if (all.empty()) return stretches;
    std::int64_t span = 0;
    for (auto it = std::next(all.begin()); it != all.end(); ++it) {
        if (*it - *std::prev(it) <= kJoinGapUs) span += *it - *std::prev(it);
    }
    // Rows too long for one run make more stretches; as many more as keeps
    // every run at once busy to the end.
    runs = std::max<std::size_t>(runs, 1);
    const std::size_t longest_row = std::max(probe_us.size(), shot_us.size());
    const std::size_t rounds = ((longest_row + kMostPerGroup - 1) / kMostPerGroup + runs - 1) / runs;
    const std::int64_t share =
        std::max<std::int64_t>(span / static_cast<std::int64_t>(runs * std::max<std::size_t>(rounds, 1)), kLeastSplitSpanUs);
    // Each run decodes from the keyframe before its seek, so where the
    // keyframes are known a stretch ends near its share, just before the
    // first time a keyframe precedes closely: the next run then decodes
    // almost nothing it does not keep. A seek may land up to a few frames
    // early (FFmpeg backs off for streams with B-frames).
    const auto keyframe_before = [&](std::int64_t us) -> std::optional<std::int64_t> {
        const auto after = std::upper_bound(keyframes_us.begin(), keyframes_us.end(), us - kSeekBackOffUs);
        if (after == keyframes_us.begin()) return std::nullopt;
        return *std::prev(after);
    };
    std::size_t probes = 0, shots = 0;
    for (std::int64_t us : all) {
        if (!stretches.empty()) {
            auto& [first, last] = stretches.back();
            const bool near = us - last <= kJoinGapUs;
            // The select expression of each row grows with its times and
            // must stay inside one command-line argument.
            const bool fits = probes < kMostPerGroup && shots < kMostPerGroup;
            bool within = us - first <= share;
            if (!keyframes_us.empty()) {
                const std::optional<std::int64_t> key = keyframe_before(us);
                const bool fresh_keyframe = key && *key > last - kSeekBackOffUs;
                within = us - first < share * 3 / 4 || (us - first <= share * 3 / 2 && !fresh_keyframe);
            }
            if (near && fits && within) {
                last = us;
                probes += probe_us.count(us);
                shots += shot_us.count(us);
                continue;
            }
        }
        stretches.emplace_back(us, us);
        probes = probe_us.count(us);
        shots = shot_us.count(us);
    }
    return stretches;
}

namespace {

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

// What one stretch's run left: the probe files and the fast-compressed
// pictures, by seek time, and the pictures' colours.
struct StretchFrames {
    std::map<std::int64_t, fs::path> probes;
    std::map<std::int64_t, std::size_t> shots;  // seek time -> written frame
    std::size_t written_shots = 0;
    std::optional<FrameColours> colours;
    bool ran = false;
};

}  // namespace

Args step_pictures_args(const std::string& seek_text, const std::string& duration_text, const std::string& input,
                        const std::vector<std::int64_t>& probe_picks, const std::vector<std::int64_t>& shot_picks,
                        const std::string& probe_pattern, const std::string& shot_pattern) {
    // A row without picks is left out: its select filter would keep
    // nothing, and the run would read on to the end of its stretch.
    struct Row {
        const char* name;
        const std::vector<std::int64_t>& picks;
        const char* scale;
        const std::string& pattern;
        std::vector<std::string> encoder;
    };
    std::vector<Row> rows;
    if (!probe_picks.empty()) rows.push_back({"probes", probe_picks, kFrameProbeScale, probe_pattern, {}});
    if (!shot_picks.empty()) rows.push_back({"shots", shot_picks, kScreenshotScale, shot_pattern, {"-compression_level", "1"}});
    std::string graph = "[0:v]";
    if (rows.size() > 1) {
        graph += "split=" + std::to_string(rows.size());
        for (const Row& row : rows) graph += std::string("[") + row.name + "]";
        graph += ";";
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows.size() > 1) graph += std::string("[") + rows[r].name + "]";
        graph += select_frames_filter(rows[r].picks) + ",showinfo@" + rows[r].name + "," + rows[r].scale + "[" +
                 rows[r].name[0] + "]" + (r + 1 < rows.size() ? ";" : "");
    }
    // One thread for each part, as in every picture run (media_args.h); each
    // row stops at its last pick, the run once all have.
    Args args{"-y", "-nostats", "-threads", "1", "-ss", seek_text, "-t", duration_text, "-i", input,
              "-filter_complex", graph};
    for (const Row& row : rows) {
        args.insert(args.end(), {"-map", std::string("[") + row.name[0] + "]", "-fps_mode", "passthrough", "-frames:v",
                                 std::to_string(row.picks.size())});
        args.insert(args.end(), row.encoder.begin(), row.encoder.end());
        args.insert(args.end(), {"-threads", "1", row.pattern});
    }
    return args;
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
    std::set<std::int64_t> probe_us, shot_us;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::optional<StepWindow> w = window_of(i, steps[i], plan);
        if (!w) continue;
        probe_us.insert(w->probe_us.begin(), w->probe_us.end());
        shot_us.insert(w->shot_us.begin(), w->shot_us.end());
        windows.push_back(std::move(*w));
    }
    if (windows.empty()) return outcome;
    const std::optional<FrameClock> clock = probe_frame_clock(app, input);
    if (!clock) return outcome;
    Result<ScratchFolder> folder = ScratchFolder::create("ready_pictures_");
    if (!folder) return outcome;
    outcome.ready.folders.push_back(std::make_shared<ScratchFolder>(std::move(*folder)));
    const fs::path shots_folder = outcome.ready.folders.front()->path();

    const std::size_t at_once = runs_at_once(*clock);
    std::vector<std::pair<std::int64_t, std::int64_t>> planned = plan_stretches(probe_us, shot_us, at_once);
    // Where a crowd of times was cut, the cuts go after its keyframes.
    bool cut = false;
    for (std::size_t k = 1; k < planned.size(); ++k) cut = cut || planned[k].first - planned[k - 1].second <= kJoinGapUs;
    if (Result<fs::path> ffprobe = sidecar_path(app, "ffprobe"); cut && ffprobe) {
        const std::vector<std::int64_t> keyframes =
            recording_keyframes(*ffprobe, input, *clock, planned.front().first, planned.back().second);
        if (!keyframes.empty()) planned = plan_stretches(probe_us, shot_us, at_once, keyframes);
    }
    std::vector<Stretch> stretches;
    for (const auto& [first, last] : planned) {
        Stretch stretch{{}, {}, first, last};
        for (auto it = probe_us.lower_bound(first); it != probe_us.end() && *it <= last; ++it) stretch.probe_us.push_back(*it);
        for (auto it = shot_us.lower_bound(first); it != shot_us.end() && *it <= last; ++it) stretch.shot_us.push_back(*it);
        stretches.push_back(std::move(stretch));
    }
    const auto tag_of = [](std::size_t s) { return "g" + std::to_string(s) + "_"; };

    // Each run writes only its own entry.
    std::vector<StretchFrames> frames(stretches.size());
    (void)run_indexed(
        stretches.size(),
        [&](std::size_t s) -> std::optional<std::string> {
            const Stretch& stretch = stretches[s];
            StretchFrames& made = frames[s];
            const std::int64_t first_kept = first_kept_pts(*clock, stretch.first_us);
            const auto pick_of = [&](std::int64_t us) { return first_kept_pts(*clock, us) - first_kept; };
            std::vector<std::int64_t> probe_picks, shot_picks;
            for (std::int64_t us : stretch.probe_us) probe_picks.push_back(pick_of(us));
            for (std::int64_t us : stretch.shot_us) shot_picks.push_back(pick_of(us));
            probe_picks = distinct(std::move(probe_picks));
            shot_picks = distinct(std::move(shot_picks));

            const std::string tag = tag_of(s);
            if (reserve_numbered_outputs((probe_folder / (tag + "p")).string(), probe_picks.size()) ||
                reserve_numbered_outputs((shots_folder / (tag + "s")).string(), shot_picks.size())) {
                return std::nullopt;
            }
            const Args args = step_pictures_args(
                microseconds_text(stretch.first_us), microseconds_text(stretch.last_us - stretch.first_us + kReadPastUs),
                input, probe_picks, shot_picks, pattern_escaped((probe_folder / (tag + "p")).string()) + "%d.png",
                pattern_escaped((shots_folder / (tag + "s")).string()) + "%d.png");
            Result<SidecarOutput> run = run_sidecar("FFmpeg", ffmpeg, "ffmpeg", args);
            const std::optional<std::vector<std::int64_t>> shown_shots =
                run ? shown_frame_pts(run->stderr_bytes, "showinfo@shots") : std::nullopt;
            // Every name made for the run goes afterwards, written or not.
            made.written_shots = std::max(shown_shots ? shown_shots->size() : 0, shot_picks.size());
            const std::optional<std::vector<std::int64_t>> shown_probes =
                run ? shown_frame_pts(run->stderr_bytes, "showinfo@probes") : std::nullopt;
            if (!run || run->exit_code != 0 || !shown_probes) return std::nullopt;
            made.ran = true;
            for (std::int64_t us : stretch.probe_us) {
                const std::optional<std::size_t> frame = frame_of_pick(*shown_probes, pick_of(us));
                if (!frame) continue;
                const fs::path file = probe_folder / (tag + "p" + std::to_string(*frame) + ".png");
                if (is_written_output(file)) made.probes.emplace(us, file);
            }
            made.colours = shown_colours(run->stderr_bytes, "showinfo@shots");
            if (!shown_shots || !made.colours) return std::nullopt;
            for (std::int64_t us : stretch.shot_us) {
                if (std::optional<std::size_t> frame = frame_of_pick(*shown_shots, pick_of(us))) made.shots.emplace(us, *frame);
            }
            return std::nullopt;
        },
        at_once);

    const auto stretch_of = [&](std::int64_t us) -> std::optional<std::size_t> {
        auto after = std::upper_bound(stretches.begin(), stretches.end(), us,
                                      [](std::int64_t t, const Stretch& s) { return t < s.first_us; });
        if (after == stretches.begin()) return std::nullopt;
        const std::size_t s = static_cast<std::size_t>(after - stretches.begin()) - 1;
        return us <= stretches[s].last_us ? std::optional<std::size_t>(s) : std::nullopt;
    };

    // The chosen times, and per stretch the written frames they ask for.
    std::vector<std::map<std::size_t, std::vector<std::int64_t>>> wanted(stretches.size());
    for (const StepWindow& w : windows) {
        std::vector<std::optional<fs::path>>& files = outcome.probes[w.step];
        bool all_ran = true;
        for (std::size_t k = 0; k < w.probe_us.size(); ++k) {
            const std::optional<std::size_t> s = stretch_of(w.probe_us[k]);
            if (!s || !frames[*s].ran) {
                all_ran = false;
                continue;
            }
            const auto found = frames[*s].probes.find(w.probe_us[k]);
            if (found != frames[*s].probes.end()) files[k] = found->second;
        }
        // A run that failed leaves its probes to their own commands.
        if (!all_ran) continue;
        outcome.chosen[w.step] = choose(w.step, files);
        if (!outcome.chosen[w.step]) continue;
        for (double t : planned_screenshot_times(*outcome.chosen[w.step], plan)) {
            const std::optional<std::int64_t> us = seek_us_of(t);
            if (!us || !w.shot_us.count(*us)) continue;
            const std::optional<std::size_t> s = stretch_of(*us);
            if (!s) continue;
            const auto found = frames[*s].shots.find(*us);
            if (found != frames[*s].shots.end()) wanted[*s][found->second].push_back(*us);
        }
    }

    // The wanted pictures of each stretch, encoded again at once; the
    // other frames go.
    std::vector<std::vector<std::pair<std::int64_t, fs::path>>> pictures(stretches.size());
    (void)run_indexed(
        stretches.size(),
        [&](std::size_t s) -> std::optional<std::string> {
            const std::string tag = tag_of(s);
            std::size_t kept = 0;
            std::vector<std::vector<std::int64_t>> times_of_kept;
            for (const auto& [frame, times] : wanted[s]) {
                const fs::path from = shots_folder / (tag + "s" + std::to_string(frame) + ".png");
                std::error_code ec;
                if (!is_written_output(from)) continue;
                const fs::path to = shots_folder / (tag + "k" + std::to_string(kept + 1) + ".png");
                fs::rename(from, to, ec);
                if (ec || !is_written_output(to)) continue;
                ++kept;
                times_of_kept.push_back(times);
            }
            remove_numbered(shots_folder, tag + "s", frames[s].written_shots);
            if (kept == 0) return std::nullopt;

            if (reserve_numbered_outputs((shots_folder / (tag + "r")).string(), kept)) {
                remove_numbered(shots_folder, tag + "k", kept);
                return std::nullopt;
            }
            Result<SidecarOutput> reencoded = run_sidecar(
                "FFmpeg", ffmpeg, "ffmpeg",
                picture_reencode_args(pattern_escaped((shots_folder / (tag + "k")).string()) + "%d.png",
                                      *frames[s].colours,
                                      pattern_escaped((shots_folder / (tag + "r")).string()) + "%d.png"));
            remove_numbered(shots_folder, tag + "k", kept);
            if (!reencoded || reencoded->exit_code != 0) {
                remove_numbered(shots_folder, tag + "r", kept);
                return std::nullopt;
            }
            for (std::size_t n = 0; n < kept; ++n) {
                const fs::path file = shots_folder / (tag + "r" + std::to_string(n + 1) + ".png");
                if (!is_written_output(file)) continue;
                for (std::int64_t us : times_of_kept[n]) pictures[s].emplace_back(us, file);
            }
            return std::nullopt;
        },
        at_once);

    for (const auto& of_stretch : pictures) {
        for (const auto& [us, file] : of_stretch) outcome.ready.by_seek_us.emplace(us, file);
    }
    return outcome;
}

}  // namespace qv::media
