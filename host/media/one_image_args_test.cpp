#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"
#include "media/media_args.h"
#include "media/parallel_runs.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

class OneImageArgsTest : public qv::media::testing::MediaTest {};

// A picture decoded and encoded on one thread against the reference
// command's default of frame threads, compared as PNG bytes, for each
// accepted container and the codecs recorders write: frame threading
// changes which pictures a decoder or encoder holds, never their pixels,
// and the bytes would show it if it did.
TEST_F(OneImageArgsTest, OneThreadGivesTheReferenceBytes) {
    const std::string testsrc = "testsrc2=size=320x240:rate=30:duration=1.5";
    const std::vector<qv::media::testing::TestRecording> videos = {
        {"H.264, B-frames.mp4", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"H.264, one keyframe.mkv", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "600", "-pix_fmt", "yuv420p"}},
        {"H.264, 4:4:4.mov", testsrc, {"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv444p"}},
        {"HEVC, B-frames.mp4", testsrc, {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=4", "-pix_fmt", "yuv420p"}},
        {"VP9.mkv", testsrc, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"}},
        {"MPEG-4, B-frames.avi", testsrc, {"-c:v", "mpeg4", "-bf", "2", "-g", "30"}},
        {"variable rate.mp4", testsrc + ",setpts='N/30/TB+if(mod(N,4),0.011/TB,0)'", {"-fps_mode", "vfr", "-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p"}},
    };
    // The first frame, between frames, late in a group of pictures (of a
    // second), the last frame.
    const double times[] = {0, 0.5166, 0.95, 1.45};
    const char* scales[] = {qv::media::kScreenshotScale, qv::media::kFrameProbeScale};
    struct Pair {
        const char* scale;
        double time;
    };
    std::vector<Pair> pairs;
    for (const char* scale : scales) {
        for (double time : times) pairs.push_back({scale, time});
    }
    for (const auto& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path file = make_recording(v);
        const std::string input = "file:" + file.string();
        const auto output = [&](size_t run) { return temp() / ("run_" + std::to_string(run) + ".png"); };
        // Both commands of every pair, side by side: run 2p is the
        // reference, 2p + 1 the one-thread form.
        auto failed = qv::media::run_indexed(2 * pairs.size(), [&](size_t run) -> std::optional<std::string> {
            const Pair& pair = pairs[run / 2];
            qv::media::Args args = qv::media::one_image_reference_args(pair.time, input, pair.scale, output(run).string());
            try {
                (void)run_real("ffmpeg", run % 2 ? qv::media::with_one_thread(args) : args);
            } catch (const std::exception& e) {
                return e.what();
            }
            return std::nullopt;
        });
        ASSERT_FALSE(failed) << failed->text;
        for (size_t p = 0; p < pairs.size(); ++p) {
            SCOPED_TRACE(testing::Message() << pairs[p].scale << " at " << pairs[p].time);
            ASSERT_FALSE(read_file(output(2 * p)).empty());
            EXPECT_TRUE(read_file(output(2 * p + 1)) == read_file(output(2 * p)));
        }
    }
}

}  // namespace
