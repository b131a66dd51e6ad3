#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"
#include "media/media_args.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

class LightVideoTest : public qv::media::testing::MediaTest {};

// The quicker command against the reference one, compared as file bytes:
// both end in the same MPEG-4 encoder and muxer, so equal frames give equal
// files, and bytes also catch a frame that is equal to the eye but not in
// its pixels or its timestamp.
TEST_F(LightVideoTest, SameBytesAsTheReferenceCommand) {
    const std::string testsrc = "testsrc2=size=320x240:rate=30:duration=6";
    const std::vector<qv::media::testing::TestRecording> videos = {
        {"constant rate, B-frames.mp4", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"constant rate.mov", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"B-frames.avi", "testsrc2=size=320x240:rate=25:duration=6", {"-c:v", "mpeg4", "-bf", "2", "-g", "25"}},
        {"one keyframe.mkv", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
        {"starting at 1.37 s.mp4", testsrc,
         {"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-output_ts_offset", "1.37"}},
        // Frames only in bursts, with still parts of nearly three seconds:
        // a slot after the seek point shows a frame from before it.
        {"variable rate, still parts.mp4", "testsrc2=size=320x240:rate=30:duration=6,select='lt(mod(n\\,90)\\,4)'",
         {"-fps_mode", "vfr", "-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
        {"24 frames a second.mp4", "testsrc2=size=320x240:rate=24:duration=6",
         {"-c:v", "libx264", "-bf", "3", "-g", "48", "-pix_fmt", "yuv420p"}},
    };
    struct Range {
        double start;
        double end;
    };
    // The whole file and past its end, a start in the first second (no
    // seek), between frames, on a keyframe, off the 10 fps grid.
    const Range ranges[] = {{0, 6}, {0.55, 100}, {2.05, 4.93}, {2, 5}, {3.3333333, 4.2}, {4.5, 5.77}};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path file = make_recording(v);
        const std::string input = "file:" + file.string();
        for (const Range& r : ranges) {
            SCOPED_TRACE(testing::Message() << r.start << " to " << r.end);
            const fs::path reference = temp() / "reference.mp4";
            const fs::path quick = temp() / "quick.mp4";
            (void)run_real("ffmpeg", qv::media::light_video_reference_args(input, r.start, r.end, reference.string()));
            (void)run_real("ffmpeg", qv::media::light_video_args(input, r.start, r.end, quick.string()));
            EXPECT_TRUE(read_file(quick) == read_file(reference));
        }
    }
}

}  // namespace
