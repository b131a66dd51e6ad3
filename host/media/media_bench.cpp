// Wall-time figures of the media commands on a long screen-like recording,
// each beside the bare FFmpeg runs that do the same work: for the frame
// commands, one FFmpeg per image, one after another, and the check that
// both give the same files and the same chosen times.
//
//   qv_media_bench [minutes] [container: mp4, mov, avi or mkv]
//
// Generates a 1920x1080 H.264 recording of the given length (20 minutes by
// default; mostly still, with a change every 20 seconds, and a tone) with
// the FFmpeg on PATH into a fresh temporary folder, which it removes at
// the end. The side programs are the FFmpeg and FFprobe on PATH.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>

#include "media/frame_score.h"
#include "media/light_video_pieces.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/page_input.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/process_run.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/time_text.h"

namespace fs = std::filesystem;
using qv::media::Args;

namespace {

constexpr int kSteps = 50;
constexpr int kImagesPerStep = 10;

double seconds_of(const std::function<void()>& work) {
    auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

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

}  // namespace

int main(int argc, char** argv) try {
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

    // A window that jumps every 20 seconds over a still desktop.
    const std::string container = argc > 2 ? argv[2] : "mp4";
    const fs::path made_video = work / "recording.mp4";
    const std::string duration = std::to_string(length);
    const double made = seconds_of([&] {
        run_bare({"-v", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=0xf0f0f0:s=1920x1080:r=30:d=" + duration +
                      ",drawbox=x='mod(floor(t/20)*331,1400)':y='mod(floor(t/20)*197,700)':w=480:h=360:"
                      "c=0x2060c0:t=fill,drawbox=x=0:y=1040:w=1920:h=40:c=0x303030:t=fill",
                  "-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration, "-c:v", "libx264", "-preset",
                  "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", made_video.string()});
    });
    // The same streams in another container.
    const fs::path video = work / ("recording." + container);
    if (container != "mp4") run_bare({"-v", "error", "-y", "-i", made_video.string(), "-c", "copy", video.string()});
    std::printf("recording: %.1f minutes of 1920x1080 H.264 in %s, %.1f MB, made in %.1f s\n", minutes, container.c_str(),
                static_cast<double>(fs::file_size(video)) / 1e6, made);

    const std::string input = qv::media::file_protocol_input(video.string());
    const fs::path bare_out = work / "bare";
    fs::create_directories(bare_out);

    double ours = seconds_of([&] { require(qv::media::extract_audio(app, video.string(), "bench", 0, length)); });
    double bare = seconds_of([&] { run_bare(qv::media::audio_args(input, 0, length, (bare_out / "a.mp3").string())); });
    report("extract_audio", ours, bare, 0);

    ours = seconds_of([&] { require(qv::media::create_light_video(app, video.string(), "bench", 0, length)); });
    bare = seconds_of([&] {
        run_bare(qv::media::light_video_args(input, 0, length, (bare_out / "l.mp4").string()));
    });
    report("create_light_video", ours, bare, 0);

    // The light video, whole and for a range late in the recording: the
    // reference command, the pieces side by side, and one plain decode of
    // the range, alternated run by run, with a check that the pieces give
    // the reference's decoded frames.
    const auto frames_of = [&](const fs::path& file) {
        const fs::path sums = bare_out / "frames.md5";
        run_bare({"-v", "error", "-y", "-i", file.string(), "-f", "framemd5", sums.string()});
        return read_bytes(sums);
    };
    const fs::path bench_ffprobe = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe");
    struct Range {
        const char* what;
        double start;
        double end;
    };
    for (const Range& range : {Range{"whole", 0, length}, Range{"trimmed to 60-90%", length * 0.6, length * 0.9}}) {
        const fs::path reference = bare_out / "reference.mp4";
        const fs::path pieced = bare_out / "pieced.mp4";
        const auto run_reference = [&] {
            run_bare(qv::media::light_video_reference_args(input, range.start, range.end, reference.string()));
        };
        const auto run_pieces = [&] {
            auto run = qv::media::light_video_in_pieces(ffmpeg_on_path(), bench_ffprobe, input, range.start,
                                                        range.end, pieced.string());
            if (!run) throw std::runtime_error("the light video was not made in pieces (range too short?)");
            require(*run);
            if ((*run)->exit_code != 0) throw std::runtime_error("joining the pieces failed");
        };
        const auto run_decode = [&] {
            run_bare({"-v", "error", "-ss", qv::media::format_seconds(range.start), "-t",
                      qv::media::format_seconds(range.end - range.start), "-i", input, "-f", "null", "-"});
        };
        constexpr int kRounds = 3;
        std::vector<double> before, after, decode;
        for (int round = 0; round < kRounds; ++round) {
            // Each takes the first place in turn.
            for (int k = 0; k < 3; ++k) {
                switch ((round + k) % 3) {
                    case 0: before.push_back(seconds_of(run_reference)); break;
                    case 1: after.push_back(seconds_of(run_pieces)); break;
                    default: decode.push_back(seconds_of(run_decode)); break;
                }
            }
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double b = median(before), a = median(after), d = median(decode);
        std::printf("light video, %-18s reference %7.2f s  pieces %7.2f s  plain decode %7.2f s (medians of %d): "
                    "reference %.2fx decode, pieces %.2fx decode (target 1.2 on 8 cores), pieces/reference %.3f   "
                    "same frames: %s\n",
                    range.what, b, a, d, kRounds, b / d, a / d, a / b,
                    frames_of(reference) == frames_of(pieced) ? "yes" : "NO");
    }

    std::printf("side-program runs at once: up to %zu\n", qv::media::parallel_limit(qv::media::kTypicalRunBytes));
    std::vector<double> steps;
    for (int i = 0; i < kSteps; ++i) steps.push_back((i + 0.5) * length / kSteps);
    std::vector<double> chosen;
    ours = seconds_of([&] {
        auto times = qv::media::select_stable_frames(app, video.string(), steps, 0.5, 5);
        require(times);
        chosen = *times;
    });
    // Today's form: one command per frame, one after another; the scoring
    // of their frames is left out of the time.
    bare = seconds_of([&] {
        for (size_t i = 0; i < steps.size(); ++i) {
            const std::vector<double> candidates = qv::media::candidate_times(steps[i], 0.5, 5);
            for (size_t k = 0; k < candidates.size(); ++k) {
                run_bare(qv::media::frame_probe_args(candidates[k], input, probe_file(bare_out, i, k).string()));
            }
        }
    });
    report("select_stable_frames (50 steps x 5)", ours, bare, 0.12);
    size_t same_times = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::vector<double> candidates = qv::media::candidate_times(steps[i], 0.5, 5);
        std::vector<qv::media::DecodedFrame> frames;
        for (std::uint32_t k = 0; k < candidates.size(); ++k) {
            if (auto rgb = qv::media::decode_png_rgb(probe_file(bare_out, i, k))) frames.push_back({k, std::move(*rgb)});
        }
        const auto steadiest = qv::media::steadiest_candidate(frames);
        same_times += chosen[i] == (steadiest ? candidates[*steadiest] : steps[i]);
    }
    std::printf("select_stable_frames: %zu of %zu chosen times the same as from the one-at-a-time runs\n", same_times,
                steps.size());

    std::vector<double> times;
    std::vector<std::string> ids;
    for (int i = 0; i < kSteps; ++i) {
        for (int k = 0; k < kImagesPerStep; ++k) {
            times.push_back(steps[i] + k - 4.5);
            char id[32];
            std::snprintf(id, sizeof id, k == 0 ? "img_%04d" : "img_%04d_c%d", i + 1, k);
            ids.push_back(id);
        }
    }
    ours = seconds_of([&] { require(qv::media::extract_screenshots(app, video.string(), "bench", times, ids)); });
    bare = seconds_of([&] {
        for (size_t i = 0; i < times.size(); ++i) {
            run_bare(qv::media::screenshot_args(times[i], input, (bare_out / (ids[i] + ".png")).string()));
        }
    });
    report("extract_screenshots (50 steps x 10)", ours, bare, 0.10);

    size_t same = 0;
    for (const std::string& id : ids) {
        const fs::path mine = work / "root" / "Quorvalent" / "bench" / "screenshots" / (id + ".png");
        const fs::path theirs = bare_out / (id + ".png");
        same += fs::exists(mine) == fs::exists(theirs) && (!fs::exists(mine) || read_bytes(mine) == read_bytes(theirs));
    }
    std::printf("extract_screenshots: %zu of %zu images byte for byte the same as the one-at-a-time runs\n", same,
                ids.size());
    const double decode = seconds_of([&] { run_bare({"-v", "error", "-i", input, "-f", "null", "-"}); });
    std::printf("floor: one plain decode of the recording %.2f s\n", decode);

    fs::remove_all(work);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "qv_media_bench: %s\n", e.what());
    return 1;
}
