/*
 * Picks, for each requested time, the nearby candidate time whose frame is steadiest, and keeps
 * the requested time when no choice can be made. All candidates become one flat list of probes,
 * which grouped FFmpeg runs fill first and single runs complete. Scoring then walks that list time
 * by time, so its order must not change after it is built. With a usable screenshot plan, the
 * grouped runs may settle times early and also make pictures, which are handed on only when the
 * whole call succeeds.
 */
#include "common/files.h"
#include "media/frame_groups.h"
#include "media/frame_score.h"
#include "media/output_file.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/ready_pictures.h"
#include "media/scratch_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/step_pictures.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

// The page asks for 5; each candidate costs one FFmpeg run per time.
constexpr std::uint32_t kMaxCandidates = 100;

// The candidate number is an index into the times of its step, not a position in the list of
// frames. The two differ as soon as one probe is missing.
struct ExtractedFrame {
    std::uint32_t candidate;
    fs::path file;
};

// The time a step keeps from its extracted probes, in candidate order.
double chosen_time(double given, const std::vector<double>& times, const std::vector<ExtractedFrame>& extracted) {
    std::vector<DecodedFrame> decoded;
    // One frame has no neighbour to be compared with, so nothing is decoded and the scorer gets an
    // empty list.
    if (extracted.size() >= 2) {
        for (const ExtractedFrame& frame : extracted) {
            // A file that does not decode is left out, and the others keep their candidate
            // numbers.
            if (auto rgb = decode_png_rgb(frame.file)) decoded.push_back({frame.candidate, std::move(*rgb)});
        }
    }
    std::optional<std::uint32_t> chosen = steadiest_candidate(decoded);
    // For candidates 0.5, 0.75, 1, 1.25 and 1.5, a choice of 3 gives 1.25 even if the frame of
    // candidate 1 was lost.
    return chosen ? times[*chosen] : given;
}

}  // namespace

// Returns one time per entry of timestamps, in the same order. A program that cannot be found or
// started fails the whole call, while a run that starts and yields no picture only removes that
// candidate.
Result<std::vector<double>> select_stable_frames(const AppHandle& app, const std::string& video_path,
                                                 const std::vector<double>& timestamps, double range_sec,
                                                 std::uint32_t num_candidates,
                                                 const std::optional<ScreenshotPlan>& screenshots) {
    // Checked first, since the count sets how many list entries and runs follow.
    if (num_candidates > kMaxCandidates) {
        return make_error("候補フレーム数が多すぎます（最大 " + std::to_string(kMaxCandidates) +
                          "）: " + std::to_string(num_candidates));
    }
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<std::string> input = video_input(video_path);
    if (!input) return input.error();
    // Probe files are written in here, so this object has to live until the last frame has been
    // decoded.
    Result<ScratchFolder> scratch = ScratchFolder::create("smart_frame_");
    if (!scratch) return wrap_error("一時ディレクトリの作成に失敗しました", scratch.message());

    // The probes of neighbouring times come from one grouped run where it
    // can tell their frames; the rest run one command each, several at
    // once. The scoring then goes time by time as before. Given the
    // screenshot plan, the grouped runs also make the screenshots of the
    // chosen times, for the screenshot request that follows.
    struct Probe {
        size_t time_index;
        std::uint32_t candidate;
        fs::path file;
        bool extracted = false;
    };
    // Loops below use the length of each row rather than num_candidates, so a row may hold fewer
    // times than asked for.
    std::vector<std::vector<double>> times_of(timestamps.size());
    // Ordered by time, then by candidate, with probe_times in step with it. The grouped results
    // are matched by this position, and the scoring loop relies on the probes of one time lying
    // together.
    std::vector<Probe> probes;
    std::vector<double> probe_times;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        times_of[i] = candidate_times(timestamps[i], range_sec, num_candidates);
        for (std::uint32_t k = 0; k < times_of[i].size(); ++k) {
            // Both indices are in the name, as in sf_2_3.png for the fourth candidate of the third
            // time, so parallel runs never share an output file.
            const std::string name = "sf_" + std::to_string(i) + "_" + std::to_string(k) + ".png";
            probes.push_back({i, k, scratch->path() / name});
            probe_times.push_back(times_of[i][k]);
        }
    }
    // Filled only when the plan is used; an empty entry means the time is still to be scored at
    // the end.
    std::vector<std::optional<double>> decided(timestamps.size());
    std::optional<ReadyPictures> ready;
    // A plan that is not usable is no error: the request goes on as if none had been given, and no
    // pictures are kept.
    const std::optional<ScreenshotPlan> plan = screenshots ? usable_plan(*screenshots) : std::nullopt;
    if (plan && num_candidates > 0) {
        std::vector<StepProbes> steps;
        for (size_t i = 0; i < timestamps.size(); ++i) steps.push_back({timestamps[i], times_of[i]});
        // A step with a probe the run did not write is settled below, after
        // that probe's own command.
        const ChooseFromProbes choose = [&](size_t i, const std::vector<std::optional<fs::path>>& files)
            -> std::optional<double> {
            std::vector<ExtractedFrame> extracted;
            for (std::uint32_t k = 0; k < files.size(); ++k) {
                // Scoring the remaining files now could give another answer than the full row, so
                // one gap puts off the whole step.
                if (!files[k]) return std::nullopt;
                extracted.push_back({k, *files[k]});
            }
            return chosen_time(timestamps[i], times_of[i], extracted);
        };
        StepPictures made = extract_step_pictures(app, *ffmpeg, *input, steps, *plan, choose, scratch->path());
        decided = std::move(made.chosen);
        for (Probe& probe : probes) {
            const std::optional<fs::path>& file = made.probes[probe.time_index][probe.candidate];
            if (!file) continue;
            // The grouped run chose its own file name, which replaces the sf_ name planned for a
            // single run.
            probe.file = *file;
            probe.extracted = true;
        }
        ready = std::move(made.ready);
    } else {
        const std::vector<std::optional<fs::path>> grouped =
            extract_grouped_frames(app, *ffmpeg, *input, probe_times, std::vector<bool>(probes.size(), true),
                                   kFrameProbeScale, scratch->path());
        for (size_t p = 0; p < probes.size(); ++p) {
            if (!grouped[p]) continue;
            probes[p].file = *grouped[p];
            probes[p].extracted = true;
        }
    }
    // Returning a text stops the request with that failure; returning nothing means this probe is
    // done. Each call changes only its own probe, so calls running side by side need no lock.
    std::optional<RunFailure> failure = run_indexed(probes.size(), [&](size_t p) -> std::optional<std::string> {
        Probe& probe = probes[p];
        // A step already decided needs no more frames, even if some of its probes are missing.
        if (probe.extracted || decided[probe.time_index]) return std::nullopt;
        if (auto failure = reserve_output(probe.file)) {
            return wrap_error("FFmpeg フレーム抽出に失敗しました", *failure).message;
        }
        Result<SidecarOutput> run = run_sidecar(
            "FFmpeg", *ffmpeg, "ffmpeg",
            frame_probe_args(times_of[probe.time_index][probe.candidate], *input, probe.file.string()));
        if (!run) return wrap_error("FFmpeg フレーム抽出に失敗しました", run.message()).message;
        // A failed exit or an absent picture, as for a time beyond the end of the video, is not an
        // error; the probe just stays out of the scoring.
        probe.extracted = run->exit_code == 0 && is_written_output(probe.file);
        return std::nullopt;
    });
    if (failure) return make_error(failure->text);

    std::vector<double> results;
    results.reserve(timestamps.size());
    size_t next_probe = 0;
    for (size_t i = 0; i < timestamps.size(); ++i) {
        std::vector<ExtractedFrame> extracted;
        // One index moves through all probes across the outer loop. A time without candidates does
        // not move it, gets an empty list and so has nothing to compare.
        for (; next_probe < probes.size() && probes[next_probe].time_index == i; ++next_probe) {
            if (probes[next_probe].extracted) extracted.push_back({probes[next_probe].candidate, probes[next_probe].file});
        }
        results.push_back(decided[i] ? *decided[i] : chosen_time(timestamps[i], times_of[i], extracted));
    }
    // Reached only after every probe run went through, and filed under the path as the caller gave
    // it, not the prepared input.
    if (ready) keep_ready_pictures(video_path, std::move(*ready));
    return results;
}

}  // namespace qv::media
