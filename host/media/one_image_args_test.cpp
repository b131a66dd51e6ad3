#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"
#include "media/media_args.h"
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
    const std::string testsrc = "testsrc2=size=320x240:rate=30:duration=3";
    const std::vector<qv::media::testing::TestRecording> videos = {
        {"H.264, B-frames.mp4", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "60", "-pix_fmt", "yuv420p"}},
        {"H.264, one keyframe.mkv", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "600", "-pix_fmt", "yuv420p"}},
        {"H.264, 4:4:4.mov", testsrc, {"-c:v", "libx264", "-g", "60", "-pix_fmt", "yuv444p"}},
        {"HEVC, B-frames.mp4", testsrc, {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=4", "-pix_fmt", "yuv420p"}},
        {"VP9.mkv", testsrc, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"}},
        {"MPEG-4, B-frames.avi", testsrc, {"-c:v", "mpeg4", "-bf", "2", "-g", "30"}},
        {"variable rate.mp4", testsrc + ",setpts='N/30/TB+if(mod(N,4),0.011/TB,0)'", {"-fps_mode", "vfr", "-c:v", "libx264", "-bf", "3", "-pix_fmt", "yuv420p"}},
    };
    // The first frame, between frames, late in a group of pictures, the last frame.
    const double times[] = {0, 1.0166, 1.9, 2.98};
    const char* scales[] = {qv::media::kScreenshotScale, qv::media::kFrameProbeScale};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path file = make_recording(v);
        const std::string input = "file:" + file.string();
        for (const char* scale : scales) {
            for (double time : times) {
                SCOPED_TRACE(testing::Message() << scale << " at " << time);
                const fs::path reference = temp() / "reference.png";
                const fs::path one_thread = temp() / "one_thread.png";
                (void)run_real("ffmpeg", qv::media::one_image_reference_args(time, input, scale, reference.string()));
                (void)run_real("ffmpeg", qv::media::with_one_thread(
                                             qv::media::one_image_reference_args(time, input, scale, one_thread.string())));
                ASSERT_FALSE(read_file(reference).empty());
                EXPECT_TRUE(read_file(one_thread) == read_file(reference));
            }
        }
    }
}

}  // namespace
