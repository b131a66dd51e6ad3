#include "media/bench_recording.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "media/process_run.h"

namespace fs = std::filesystem;

namespace qv::media::bench {

std::string screen_picture(int width, int height, double seconds, int jump_sec) {
    const std::string w = std::to_string(width), h = std::to_string(height), jump = std::to_string(jump_sec);
    return "color=c=0xf0f0f0:s=" + w + "x" + h + ":r=30:d=" + std::to_string(seconds) +
           ",drawbox=x='mod(floor(t/" + jump + ")*331," + std::to_string(width * 3 / 4) + ")':y='mod(floor(t/" + jump +
           ")*197," + std::to_string(height * 2 / 3) + ")':w=" + std::to_string(width / 4) + ":h=" +
           std::to_string(height / 3) + ":c=0x2060c0:t=fill,drawbox=x=0:y=" + std::to_string(height - height / 27) +
           ":w=" + w + ":h=" + std::to_string(height / 27) +
           ":c=0x303030:t=fill,drawbox=x='mod(150*(2*floor(t/4)+min(mod(t,4),2)),iw-40)':y='mod(90*(2*floor(t/4)+min("
           "mod(t,4),2)),ih-60)':w=" + std::to_string(width / 120) + ":h=" + std::to_string(height / 45) +
           ":c=black:t=fill";
}

fs::path screen_recording(const fs::path& ffmpeg, const fs::path& scratch, double seconds) {
    const char* kept = std::getenv("QV_BENCH_RECORDINGS");
    const bool keep = kept && *kept;
    const fs::path folder = keep ? fs::path(kept) : scratch;
    fs::create_directories(folder);
    const fs::path file =
        folder / (keep ? "screen-1080p30-" + std::to_string(std::lround(seconds)) + "s.mp4" : "recording.mp4");
    if (keep && fs::exists(file)) {
        std::printf("recording: %s (kept from an earlier run)\n", file.c_str());
        return file;
    }
    // Written under another name first, so that a run stopped half way
    // leaves no file that a later run would take for whole.
    const fs::path part = folder / (file.filename().string() + ".part.mp4");
    const std::string duration = std::to_string(seconds);
    const auto started = std::chrono::steady_clock::now();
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
