/*
 * Describes a moving desktop as a lavfi filter graph in text and has FFmpeg render it, with a sine
 * tone, into an MP4. Motion in the graph depends on the time `t` alone, so equal arguments give
 * the same description. screen_recording passes that text to one FFmpeg run, renames the result
 * once it is complete and returns its path; a file already kept skips the run.
 */
#include "media/bench_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "media/process_run.h"

namespace fs = std::filesystem;

namespace qv::media::bench {

std::string screen_picture(int width, int height, double seconds, int jump_sec) {
    // Only overlay and drawtext know the time (drawbox's `t` is its line
    // thickness), so everything that moves is an overlay.
    const auto source = [&](const std::string& colour, int w, int h) {
        return "color=c=" + colour + ":s=" + std::to_string(w) + "x" + std::to_string(h) +
               ":r=30:d=" + std::to_string(seconds);
    };
    // Sizes follow the height: 1080 gives a bar of 40 pixels and a font of 20.
    const std::string bar = std::to_string(height / 27);
    // The screen's number, counted from 0, so `jump_sec` must not be 0. With 20, t=45 gives 2: the
    // title shows 3, and at 1920x1080 the window stands at x = 662 mod 1440 and y = 394 mod 680.
    const std::string screen = "floor(t/" + std::to_string(jump_sec) + ")";
    // The distance travelled, wrapped at `span`; each cycle of 4 seconds adds 2 seconds of motion.
    // With step 150, t=5 gives 450, and both t=7 and t=8 give 600, so the pointer goes on from
    // where it rested.
    const auto pointer = [](const std::string& step, const std::string& span) {
        return "mod(" + step + "*(2*floor(t/4)+min(mod(t,4),2))," + span + ")";
    };
    const std::string font = std::to_string(height / 54);
    return source("0xf0f0f0", width, height) + ",drawbox=x=0:y=ih-" + bar + ":w=iw:h=" + bar +
           ":c=0x303030:t=fill,drawtext=text='%{pts\\:hms}':x=w-tw-20:y=h-" + bar + "+(" + bar +
           "-th)/2:fontsize=" + font + ":fontcolor=white[desk];" + source("0x2060c0", width / 4, height / 3) +
           ",drawbox=x=0:y=0:w=iw:h=" + bar + ":c=0x103060:t=fill,drawtext=text='Settings - screen %{eif\\:" +
           screen + "+1\\:d}':x=12:y=(" + bar + "-th)/2:fontsize=" + font +
           ":fontcolor=white,drawbox=x=iw/8:y=ih/3:w=iw/2:h=" + bar + ":c=0xe0e0e0:t=fill[window];[desk][window]overlay=x='mod(" + screen + "*331,W-w)':y='mod(" + screen +
           "*197,H-h-" + bar + ")':eval=frame[desktop];" +
           source("black", std::max(2, width / 120), std::max(2, height / 45)) +
           "[pointer];[desktop][pointer]overlay=x='" + pointer("150", "W-w") + "':y='" + pointer("90", "H-h") +
           "':eval=frame[out0]";
}

fs::path screen_recording(const fs::path& ffmpeg, const fs::path& scratch, double seconds) {
    const char* kept = std::getenv("QV_BENCH_RECORDINGS");
    const bool keep = kept && *kept;
    const fs::path folder = keep ? fs::path(kept) : scratch;
    fs::create_directories(folder);
    const fs::path file =
        folder / (keep ? "screen-1080p30-moving-" + std::to_string(std::lround(seconds)) + "s.mp4" : "recording.mp4");
    // The name holds only the rounded length: 1200.4 and 1200 seconds share one file, and a kept
    // file is used even after the picture's code changes, until it is deleted.
    if (keep && fs::exists(file)) {
        std::printf("recording: %s (kept from an earlier run)\n", file.c_str());
        return file;
    }
    // Written under another name first, so that a run stopped half way
    // leaves no file that a later run would take for whole.
    const fs::path part = folder / (file.filename().string() + ".part.mp4");
    const std::string duration = std::to_string(seconds);
    const auto started = std::chrono::steady_clock::now();
    // -y replaces a part file left by a stopped run. The part's name ends in .mp4 because FFmpeg
    // picks the container from the extension.
    ProcessRun run = run_process(ffmpeg,
                                 {"-v", "error", "-y", "-f", "lavfi", "-i", screen_picture(1920, 1080, seconds, 20),
                                  "-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration, "-c:v", "libx264",
                                  "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                  part.string()},
                                 std::chrono::hours(4));
    if (run.outcome != ProcessRun::Outcome::finished || run.output.exit_code != 0) {
        throw std::runtime_error("making the recording failed: " + run.output.stderr_bytes);
    }
    fs::rename(part, file);
    std::printf("recording: %.1f minutes of 1920x1080 H.264, %.1f MB, made in %.0f s\n", seconds / 60,
                static_cast<double>(fs::file_size(file)) / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return file;
}

}  // namespace qv::media::bench
