// Wall-time figures of the light video on a generated screen-like 1080p30
// recording, whole and trimmed, each as a ratio to a floor from outside the
// app: one plain FFmpeg decode of the same range, and the reference FFmpeg
// command; beside them the pieces of 15 s or more that a short recording
// was cut into before, and the pieces cut equally, whatever the keyframes.
// The commands take turns round by round, so that a machine whose load
// changes weighs on all alike; each figure is the median of the rounds,
// with the check that the pieces give the reference's decoded frames.
//
//   qv_light_video_bench [minutes] [rounds]
//
// Two minutes and three rounds by default. With QV_BENCH_RECORDINGS set to
// a folder, the recording is kept there and used again by later runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/bench_recording.h"
#include "media/bench_timing.h"
#include "media/light_video_pieces.h"
#include "media/media_args.h"
#include "media/page_input.h"
#include "media/process_run.h"
#include "media/sidecar_lookup.h"
#include "media/time_text.h"

namespace fs = std::filesystem;
using qv::media::bench::median;
using qv::media::bench::seconds_of;
using qv::media::Args;

namespace {

fs::path on_path(const char* name) {
    auto found = qv::media::find_on_search_path(name);
    if (!found) throw std::runtime_error(std::string(name) + " is not on PATH");
    return *found;
}

std::string run_bare(const char* program, const Args& args) {
    qv::media::ProcessRun run = qv::media::run_process(on_path(program), args, std::chrono::hours(2));
    if (run.outcome != qv::media::ProcessRun::Outcome::finished || run.output.exit_code != 0) {
        throw std::runtime_error(std::string("bare ") + program + " run failed: " + run.output.stderr_bytes);
    }
    return run.output.stdout_bytes;
}

// Every decoded frame with its time and checksum, and every packet's time:
// what a player of the file sees.
std::string frames_of(const fs::path& file) {
    return run_bare("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "framemd5", "-"}) +
           run_bare("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time,flags", "-of",
                                "csv=p=0", file.string()});
}

// The light video as the app makes it: in pieces where the plan cuts the
// range, else the one command.
void in_pieces(const fs::path& ffmpeg, const fs::path& ffprobe, const std::string& input, double start,
               double end, const fs::path& output, const qv::media::LightVideoSplit& split) {
    // Each round pays for the keyframe listing, as the first user in an
    // analysis does: a file modified since is listed again.
    const fs::path recording = qv::media::input_file_path(input);
    fs::last_write_time(recording, fs::file_time_type::clock::now());
    auto run = qv::media::light_video_in_pieces(ffmpeg, ffprobe, input, start, end, output.string(), split);
    if (!run) {
        run_bare("ffmpeg", qv::media::light_video_args(input, start, end, output.string()));
        return;
    }
    if (!*run) throw std::runtime_error(run->message());
    if ((*run)->exit_code != 0) throw std::runtime_error("joining the pieces failed");
}

// Pieces of 15 s or more cut equally whatever the keyframes: the plan the
// keyframe-aware one replaced, measured beside it.
constexpr qv::media::LightVideoSplit kEqualPieces{15'000'000, 0, true};
// The keyframe-aware plan with pieces of 15 s or more, as it was before a
// short recording was cut for all the cores.
constexpr qv::media::LightVideoSplit kLongPieces{15'000'000, 0, false};

}  // namespace

int main(int argc, char** argv) try {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (minutes <= 0 || rounds <= 0) throw std::runtime_error("usage: qv_light_video_bench [minutes] [rounds]");
    const double length = minutes * 60;

    std::string pattern = (fs::temp_directory_path() / "qv-light-video-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    const fs::path work = pattern;
    ::setenv("QV_MEDIA_TEMP_DIR", (work / "root").c_str(), 1);
    const fs::path video =
        qv::media::bench::screen_recording(on_path("ffmpeg"), work, length);
    const std::string input = qv::media::file_protocol_input(video.string());
    const fs::path ffmpeg = on_path("ffmpeg");
    const fs::path ffprobe = on_path("ffprobe");

    struct Range {
        const char* what;
        double start;
        double end;
    };
    for (const Range& range : {Range{"whole", 0, length}, Range{"trimmed to 60-90%", length * 0.6, length * 0.9}}) {
        const fs::path reference = work / "reference.mp4";
        const fs::path pieced = work / "pieced.mp4";
        const std::vector<std::function<void()>> works = {
            [&] {
                run_bare("ffmpeg",
                         qv::media::light_video_reference_args(input, range.start, range.end, reference.string()));
            },
            [&] { in_pieces(ffmpeg, ffprobe, input, range.start, range.end, pieced, {}); },
            [&] { in_pieces(ffmpeg, ffprobe, input, range.start, range.end, pieced, kEqualPieces); },
            [&] { in_pieces(ffmpeg, ffprobe, input, range.start, range.end, pieced, kLongPieces); },
            [&] {
                run_bare("ffmpeg", {"-v", "error", "-ss", qv::media::format_seconds(range.start), "-t",
                                    qv::media::format_seconds(range.end - range.start), "-i", input, "-f", "null",
                                    "-"});
            },
        };
        std::vector<std::vector<double>> times(works.size());
        for (int r = 0; r < rounds; ++r) {
            // Each takes the first place in turn.
            for (std::size_t k = 0; k < works.size(); ++k) {
                const std::size_t w = (k + r) % works.size();
                times[w].push_back(seconds_of(works[w]));
            }
        }
        const double ref = median(times[0]), ours = median(times[1]), equal = median(times[2]),
                     decode = median(times[4]), long_pieces = median(times[3]);
        std::printf("light video, %-18s reference %7.2f s  pieces %7.2f s  15 s pieces %7.2f s  equal pieces %7.2f s  "
                    "plain decode %7.2f s (medians of %d)\n",
                    range.what, ref, ours, long_pieces, equal, decode, rounds);
        // The frames of the default plan, made last; the 15 s plan's are checked as it comes.
        in_pieces(ffmpeg, ffprobe, input, range.start, range.end, pieced, {});
        const std::string reference_frames = frames_of(reference);
        const bool same = reference_frames == frames_of(pieced);
        in_pieces(ffmpeg, ffprobe, input, range.start, range.end, pieced, kLongPieces);
        std::printf("  pieces / plain decode %.2f (target 1.2)  15 s pieces / plain decode %.2f  equal pieces / plain "
                    "decode %.2f  reference / plain decode %.2f  pieces / reference %.3f  same frames: %s, 15 s "
                    "pieces %s\n",
                    ours / decode, long_pieces / decode, equal / decode, ref / decode, ours / ref, same ? "yes" : "NO",
                    reference_frames == frames_of(pieced) ? "yes" : "NO");
    }
    fs::remove_all(work);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "qv_light_video_bench: %s\n", e.what());
    return 1;
}
