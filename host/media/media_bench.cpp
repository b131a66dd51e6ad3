// Wall-time figures of the media commands on a generated screen-like
// recording, each beside a floor from outside the app: bare FFmpeg runs
// that do the same work, one plain FFmpeg decode of the same windows, and
// the one-image FFmpeg commands one after another; with the check that both
// give the same files and the same chosen times.
//
//   qv_media_bench [minutes] [container: mp4, mov, avi or mkv] [answer | steps [count]]
//
// Generates a 1920x1080 H.264 recording of the given length (20 minutes by
// default; a desktop whose window jumps every 20 seconds, a pointer that
// moves and rests, and a tone) with the FFmpeg on PATH into a fresh
// temporary folder, which it removes at the end; and a 3840x2160 one of a
// minute for the screenshots of a 4K recording. The side programs are the
// FFmpeg and FFprobe on PATH. The frame commands and their floors take
// turns, round by round, so that a machine whose load changes weighs on
// both alike; each figure is the median of the rounds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>

#include "media/bench_recording.h"
#include "media/bench_timing.h"
#include "media/frame_clock.h"
#include "media/frame_groups.h"
#include "media/frame_score.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/process_run.h"
#include "media/screenshot_plan.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;
using qv::media::bench::median;
using qv::media::bench::seconds_of;
using qv::media::Args;

namespace {

// A step every 24 seconds, as a manual of 50 steps over 20 minutes; the
// page's stable-frame request (0.5 s either side, 5 candidates) and its
// screenshots (each step's own and nine candidates a second apart).
constexpr double kSecondsPerStep = 24;
constexpr int kMostSteps = 50;
constexpr double kStableRangeSec = 0.5;
constexpr std::uint32_t kStableCandidates = 5;
constexpr int kShotCandidates = 9;
constexpr double kShotIntervalSec = 1;
constexpr int kRounds = 2;

fs::path ffmpeg_on_path() {
    auto found = qv::media::find_on_search_path("ffmpeg");
    if (!found) throw std::runtime_error("ffmpeg is not on PATH");
    return *found;
}

void run_bare(const Args& args) {
    qv::media::ProcessRun run = qv::media::run_process(ffmpeg_on_path(), args, std::chrono::hours(2));
    if (run.outcome != qv::media::ProcessRun::Outcome::finished || run.output.exit_code != 0) {
        throw std::runtime_error("bare FFmpeg run failed: " + run.output.stderr_bytes);
    }
}

template <class T>
void require(const qv::Result<T>& result) {
    if (!result) throw std::runtime_error(result.message());
}

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `target`: the ratio to stay under on eight cores; 0 for none.
void report(const char* what, double ours, double bare, double target) {
    std::printf("%-44s %9.2f s   bare FFmpeg %9.2f s   ratio %.3f", what, ours, bare, ours / bare);
    if (target > 0) std::printf("   (target on 8 cores: %.2f)", target);
    std::printf("\n");
}

fs::path probe_file(const fs::path& folder, size_t step, size_t candidate) {
    return folder / ("f" + std::to_string(step) + "_" + std::to_string(candidate) + ".png");
}


// The page's screenshot plan for a trimmed range, which it also tells the
// stable-frame search.
qv::media::ScreenshotPlan shot_plan(double start, double end) {
    return {kShotIntervalSec, static_cast<std::uint32_t>(kShotCandidates), start, end};
}

// The page's screenshot request for steps at `chosen`: each step's own
// image, then its candidates around it, held inside the recording.
void plan_screenshots(const std::vector<double>& chosen, double length, std::vector<double>& times,
                      std::vector<std::string>& ids) {
    times.clear();
    ids.clear();
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string step = "step_" + std::to_string(i + 1);
        const std::vector<double> planned = qv::media::planned_screenshot_times(chosen[i], shot_plan(0, length));
        for (size_t k = 0; k < planned.size(); ++k) {
            times.push_back(planned[k]);
            ids.push_back(k == 0 ? step : step + "_c" + std::to_string(k));
        }
    }
}

// One plain FFmpeg decode per window, one after another, frame threads as
// FFmpeg picks them: the least any command can spend on those frames.
void decode_windows(const std::string& input, const std::vector<std::pair<double, double>>& windows) {
    for (const auto& [from, to] : windows) {
        run_bare({"-v", "error", "-ss", qv::media::format_seconds(from), "-t",
                  qv::media::format_seconds(to - from + 0.1), "-i", input, "-f", "null", "-"});
    }
}

// Each step's window: its earliest to its latest picture, probes and screenshots.
std::vector<std::pair<double, double>> step_windows(const std::vector<double>& times, size_t per_step,
                                                    const std::vector<std::vector<double>>& more = {}) {
    std::vector<std::pair<double, double>> windows;
    for (size_t at = 0; at + per_step <= times.size(); at += per_step) {
        auto [low, high] = std::minmax_element(times.begin() + at, times.begin() + at + per_step);
        std::pair<double, double> window{*low, *high};
        if (at / per_step < more.size()) {
            for (double t : more[at / per_step]) window = {std::min(window.first, t), std::max(window.second, t)};
        }
        windows.push_back(window);
    }
    return windows;
}

size_t same_files(const fs::path& mine, const fs::path& theirs, const std::vector<std::string>& ids) {
    size_t same = 0;
    for (const std::string& id : ids) {
        const fs::path a = mine / (id + ".png");
        const fs::path b = theirs / (id + ".png");
        same += fs::exists(a) == fs::exists(b) && (!fs::exists(a) || read_bytes(a) == read_bytes(b));
    }
    return same;
}

// Runs the round's works in turn, starting one later each round, and gives
// each work's median.
std::vector<double> alternated(const std::vector<std::function<void()>>& works, int rounds) {
    std::vector<std::vector<double>> times(works.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < works.size(); ++k) {
            const size_t w = (k + r) % works.size();
            times[w].push_back(seconds_of(works[w]));
        }
        std::printf("  round %d of %d done\n", r + 1, rounds);
    }
    std::vector<double> medians;
    for (const auto& t : times) medians.push_back(median(t));
    return medians;
}

void report_floor(const char* what, double ours, const char* floor, double floor_sec, double target) {
    std::printf("%-46s %8.2f s   %-34s %8.2f s   ratio %.3f", what, ours, floor, floor_sec, ours / floor_sec);
    if (target > 0) std::printf("   (target %.2f)", target);
    std::printf("\n");
}

// The analysis's two frame requests, once: the stable frames of `steps`,
// then the screenshots around the chosen times, each one's seconds kept.
struct FrameRequests {
    std::vector<double> chosen, times;
    std::vector<std::string> ids;
    std::vector<double> stable_sec, shots_sec;
};

void request_frames(const qv::AppHandle& app, const fs::path& video, const std::vector<double>& steps, double length,
                    const std::string& session, FrameRequests& made) {
    made.stable_sec.push_back(seconds_of([&] {
        auto picked = qv::media::select_stable_frames(app, video.string(), steps, kStableRangeSec, kStableCandidates,
                                                      shot_plan(0, length));
        require(picked);
        made.chosen = *picked;
    }));
    plan_screenshots(made.chosen, length, made.times, made.ids);
    made.shots_sec.push_back(
        seconds_of([&] { require(qv::media::extract_screenshots(app, video.string(), session, made.times, made.ids)); }));
}

// The analysis's two frame requests on the recording: the stable frames of
// every step, then its screenshots around the chosen times.
void bench_steps(const qv::AppHandle& app, const fs::path& video, const std::string& input, double length,
                 const fs::path& bare_out, const fs::path& session_root) {
    const int count = std::clamp(static_cast<int>(std::lround(length / kSecondsPerStep)), 1, kMostSteps);
    std::vector<double> steps;
    for (int i = 0; i < count; ++i) steps.push_back((i + 0.5) * length / count);
    std::vector<std::vector<double>> probe_times;
    for (double step : steps) probe_times.push_back(qv::media::candidate_times(step, kStableRangeSec, kStableCandidates));
    std::printf("steps: %d, each %u probes and %d screenshots; side-program runs at once at 1080p: up to %zu\n",
                count, kStableCandidates, kShotCandidates + 1,
                qv::media::runs_at_once(qv::media::FrameClock{.width = 1920, .height = 1080}));

    FrameRequests made;
    std::vector<double>& chosen = made.chosen;
    std::vector<std::string>& ids = made.ids;
    const auto ours = [&] { request_frames(app, video, steps, length, "bench", made); };
    // The plan the per-image commands follow is the one of the chosen
    // times; a first run of ours settles it.
    ours();
    made.stable_sec.clear();
    made.shots_sec.clear();
    const std::vector<double>& times = made.times;
    std::vector<double>& stable_sec = made.stable_sec;
    std::vector<double>& shots_sec = made.shots_sec;
    const std::vector<double> planned = times;
    const auto decode = [&] { decode_windows(input, step_windows(planned, kShotCandidates + 1, probe_times)); };
    const auto one_image = [&] {
        for (size_t i = 0; i < steps.size(); ++i) {
            for (size_t k = 0; k < probe_times[i].size(); ++k) {
                run_bare(qv::media::frame_probe_args(probe_times[i][k], input, probe_file(bare_out, i, k).string()));
            }
        }
        for (size_t i = 0; i < planned.size(); ++i) {
            run_bare(qv::media::screenshot_args(planned[i], input, (bare_out / (ids[i] + ".png")).string()));
        }
    };
    const std::vector<double> medians = alternated({ours, decode, one_image}, kRounds);
    std::printf("  (stable frames %.2f s, screenshots %.2f s)\n", median(stable_sec), median(shots_sec));
    report_floor("stable frames + screenshots", medians[0], "one plain decode of the windows", medians[1], 1.2);
    report_floor("stable frames + screenshots", medians[0], "the one-image commands in turn", medians[2], 0);

    size_t same_times = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::vector<qv::media::DecodedFrame> frames;
        for (std::uint32_t k = 0; k < probe_times[i].size(); ++k) {
            if (auto rgb = qv::media::decode_png_rgb(probe_file(bare_out, i, k))) frames.push_back({k, std::move(*rgb)});
        }
        const auto steadiest = qv::media::steadiest_candidate(frames);
        same_times += chosen[i] == (steadiest ? probe_times[i][*steadiest] : steps[i]);
    }
    size_t moved = 0;
    for (size_t i = 0; i < steps.size(); ++i) moved += chosen[i] != steps[i];
    std::printf("stable frames: %zu of %zu chosen times the same as from the one-image commands (%zu moved)\n",
                same_times, steps.size(), moved);
    std::printf("screenshots: %zu of %zu images byte for byte the same as the one-image commands\n",
                same_files(session_root / "bench" / "screenshots", bare_out, ids), ids.size());
}

// A dense manual on the whole recording: `count` steps at whole seconds, as
// an answer's "mm:ss" times give them (the analysis benchmark's stand-in
// answers 50 steps whatever the length), beside one plain decode of the
// recording with FFmpeg's own threads. The chosen times are printed, so
// that two builds can be told to choose the same.
void bench_manual(const qv::AppHandle& app, const fs::path& video, const std::string& input, double length, int count) {
    std::vector<double> steps;
    for (int i = 0; i < count; ++i) steps.push_back(std::floor((i + 0.5) * length / count));
    FrameRequests made;
    const auto ours = [&] { request_frames(app, video, steps, length, "manual", made); };
    const auto decode = [&] { run_bare({"-v", "error", "-i", input, "-an", "-f", "null", "-"}); };
    const std::vector<double> medians = alternated({ours, decode}, kRounds);
    std::printf("%d steps over %.0f s, %zu screenshots: stable frames %.2f s, screenshots %.2f s\n", count, length,
                made.ids.size(), median(made.stable_sec), median(made.shots_sec));
    report_floor("stable frames + screenshots", medians[0], "one plain decode of the recording", medians[1], 0);
    std::printf("chosen times:");
    for (double t : made.chosen) std::printf(" %s", qv::media::format_seconds(t).c_str());
    std::printf("\n");
}

// Sixty screenshots of a 3840x2160 recording: six steps ten seconds apart.
void bench_4k(const qv::AppHandle& app, const fs::path& work, const fs::path& session_root) {
    constexpr double kLength = 60;
    constexpr int kCount = 6;
    const fs::path video = work / "recording-4k.mp4";
    const double made = seconds_of([&] {
        run_bare({"-v", "error", "-y", "-f", "lavfi", "-i", qv::media::bench::screen_picture(3840, 2160, kLength, 10), "-c:v", "libx264",
                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()});
    });
    std::printf("4K recording: %.0f s of 3840x2160 H.264, %.1f MB, made in %.1f s; runs at once: up to %zu\n", kLength,
                static_cast<double>(fs::file_size(video)) / 1e6, made,
                qv::media::runs_at_once(qv::media::FrameClock{.width = 3840, .height = 2160}));
    const std::string input = qv::media::file_protocol_input(video.string());
    const fs::path bare_out = work / "bare-4k";
    fs::create_directories(bare_out);
    std::vector<double> steps, times;
    std::vector<std::string> ids;
    for (int i = 0; i < kCount; ++i) steps.push_back((i + 0.5) * kLength / kCount);
    plan_screenshots(steps, kLength, times, ids);
    const auto ours = [&] { require(qv::media::extract_screenshots(app, video.string(), "bench4k", times, ids)); };
    const auto decode = [&] { decode_windows(input, step_windows(times, kShotCandidates + 1)); };
    const auto one_image = [&] {
        for (size_t i = 0; i < times.size(); ++i) {
            run_bare(qv::media::screenshot_args(times[i], input, (bare_out / (ids[i] + ".png")).string()));
        }
    };
    const std::vector<double> medians = alternated({ours, decode, one_image}, kRounds);
    report_floor("extract_screenshots, 4K, 60 images", medians[0], "the one-image commands in turn", medians[2], 0.15);
    report_floor("extract_screenshots, 4K, 60 images", medians[0], "one plain decode of the windows", medians[1], 0);
    std::printf("4K screenshots: %zu of %zu images byte for byte the same as the one-image commands\n",
                same_files(session_root / "bench4k" / "screenshots", bare_out, ids), ids.size());
}

// The largest answer inside the caps, as the oversized-answer benchmark
// sends it: 500 steps over a minute of a 640x360 recording at 10 frames a
// second, their times in whole seconds (so eight or nine steps share each),
// 5,000 screenshots. Beside it, one plain decode of the recording that
// writes every frame as a screenshot: the least any command can spend to
// have all of those pictures.
void bench_largest_answer(const qv::AppHandle& app, const fs::path& work, const fs::path& session_root) {
    constexpr double kLength = 60;
    constexpr int kCount = 500;
    const fs::path video = work / "four-screens.mp4";
    std::vector<std::string> make{"-v", "error", "-y"};
    for (const char* source : {"smptebars=", "color=c=navy:", "rgbtestsrc=", "color=c=orange:"}) {
        make.insert(make.end(), {"-f", "lavfi", "-i", std::string(source) + "size=640x360:rate=10:duration=15"});
    }
    make.insert(make.end(), {"-filter_complex", "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0,format=yuv420p[v]", "-map",
                             "[v]", "-c:v", "libx264", video.string()});
    run_bare(make);
    const std::string input = qv::media::file_protocol_input(video.string());
    std::vector<double> steps;
    for (int i = 0; i < kCount; ++i) steps.push_back(std::floor(kLength * (i + 0.5) / kCount));
    std::vector<double> times;
    std::vector<std::string> ids;
    std::vector<double> stable_sec, shots_sec;
    const auto ours = [&] {
        std::vector<double> chosen;
        stable_sec.push_back(seconds_of([&] {
            auto picked = qv::media::select_stable_frames(app, video.string(), steps, kStableRangeSec, kStableCandidates,
                                                          shot_plan(0, kLength));
            require(picked);
            chosen = *picked;
        }));
        plan_screenshots(chosen, kLength, times, ids);
        shots_sec.push_back(
            seconds_of([&] { require(qv::media::extract_screenshots(app, video.string(), "bench500", times, ids)); }));
    };
    const fs::path every = work / "every-frame";
    fs::create_directories(every);
    const auto floor = [&] {
        run_bare({"-v", "error", "-y", "-i", input, "-vf", qv::media::kScreenshotScale, (every / "f%d.png").string()});
    };
    const std::vector<double> medians = alternated({ours, floor}, kRounds);
    std::printf("  (stable frames %.2f s, screenshots %.2f s)\n", median(stable_sec), median(shots_sec));
    report_floor("500 steps, 5,000 screenshots", medians[0], "every frame written by one decode", medians[1], 0);
}

}  // namespace

int main(int argc, char** argv) try {
    // Each figure shows as it comes, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (minutes <= 0) throw std::runtime_error("usage: qv_media_bench [minutes]");
    const double length = minutes * 60;

    std::string pattern = (fs::temp_directory_path() / "qv-media-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    const fs::path work = pattern;
    ::setenv("QV_MEDIA_TEMP_DIR", (work / "root").c_str(), 1);

    qv::AppHandle app;
    app.resource_dir = work / "resources";
    fs::create_directories(app.resource_dir / "binaries");
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        auto program = qv::media::find_on_search_path(name);
        if (!program) throw std::runtime_error(std::string(name) + " is not on PATH");
        fs::create_symlink(*program, app.resource_dir / "binaries" / qv::media::sidecar_file_name(name));
    }

    const std::string container = argc > 2 ? argv[2] : "mp4";
    // "answer" runs the largest answer's screenshots alone; "steps" the
    // stable frames and screenshots of a dense manual alone (50 steps, or
    // as many as the fourth argument says).
    const std::string part = argc > 3 ? argv[3] : "all";
    const int step_count = argc > 4 ? std::atoi(argv[4]) : 0;
    if (part == "answer") {
        bench_largest_answer(app, work, work / "root" / "Quorvalent");
        fs::remove_all(work);
        return 0;
    }
    const fs::path made_video =
        qv::media::bench::screen_recording(ffmpeg_on_path(), work, length);
    // The same streams in another container.
    const fs::path video = container == "mp4" ? made_video : work / ("recording." + container);
    if (container != "mp4") run_bare({"-v", "error", "-y", "-i", made_video.string(), "-c", "copy", video.string()});
    std::printf("recording: %.1f minutes of 1920x1080 H.264 in %s, %.1f MB\n", minutes, container.c_str(),
                static_cast<double>(fs::file_size(video)) / 1e6);

    const std::string input = qv::media::file_protocol_input(video.string());
    const fs::path bare_out = work / "bare";
    fs::create_directories(bare_out);

    const fs::path session_root = work / "root" / "Quorvalent";
    if (part == "steps") {
        bench_manual(app, video, input, length, step_count > 0 ? step_count : kMostSteps);
        fs::remove_all(work);
        return 0;
    }

    double ours = seconds_of([&] { require(qv::media::extract_audio(app, video.string(), "bench", 0, length)); });
    double bare = seconds_of([&] { run_bare(qv::media::audio_args(input, 0, length, (bare_out / "a.mp3").string())); });
    report("extract_audio", ours, bare, 0);

    ours = seconds_of([&] { require(qv::media::create_light_video(app, video.string(), "bench", 0, length)); });
    bare = seconds_of([&] {
        run_bare(qv::media::light_video_args(input, 0, length, (bare_out / "l.mp4").string()));
    });
    report("create_light_video", ours, bare, 0);

    bench_steps(app, video, input, length, bare_out, session_root);
    bench_4k(app, work, session_root);
    bench_largest_answer(app, work, session_root);

    const double decode = seconds_of([&] { run_bare({"-v", "error", "-i", input, "-f", "null", "-"}); });
    std::printf("floor: one plain decode of the recording %.2f s\n", decode);

    fs::remove_all(work);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "qv_media_bench: %s\n", e.what());
    return 1;
}
