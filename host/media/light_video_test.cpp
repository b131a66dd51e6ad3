#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"
#include "media/light_video_pieces.h"
#include "media/media_args.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

class LightVideoTest : public qv::media::testing::MediaTest {
protected:
    // Every decoded frame with its time and checksum, and every packet's
    // time and length: what a player of the file sees.
    std::string frames_of(const fs::path& file) {
        return run_real("ffmpeg", {"-v", "error", "-i", file.string(), "-f", "framemd5", "-"}) +
               run_real("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time,flags", "-of",
                                    "csv=p=0", file.string()});
    }
};

// The quicker command and the pieces against the reference command. The
// quicker command ends in the same encoder and muxer, so it must give the
// same bytes; the pieces are encoded apart, so their file differs, but not
// its frames. Pieces are forced short (2.4 s, three at most) so that a few
// seconds of recording show the join, a middle piece included.
TEST_F(LightVideoTest, SameFramesAsTheReferenceCommand) {
    const std::string testsrc = "testsrc2=size=320x240:rate=30:duration=8";
    const std::vector<qv::media::testing::TestRecording> videos = {
        {"constant rate, B-frames.mp4", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"constant rate.mov", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"}},
        {"B-frames.avi", "testsrc2=size=320x240:rate=25:duration=8", {"-c:v", "mpeg4", "-bf", "2", "-g", "25"}},
        {"one keyframe.mkv", testsrc, {"-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
        {"starting at 1.37 s.mp4", testsrc,
         {"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-output_ts_offset", "1.37"}},
        // Frames only in bursts, with still parts of nearly three seconds:
        // a slot after the seek point shows a frame from before it.
        {"variable rate, still parts.mp4",
         "testsrc2=size=320x240:rate=30:duration=8,select='lt(mod(n\\,90)\\,4)+gte(n\\,236)'",
         {"-fps_mode", "vfr", "-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
        {"24 frames a second.mp4", "testsrc2=size=320x240:rate=24:duration=8",
         {"-c:v", "libx264", "-bf", "3", "-g", "48", "-pix_fmt", "yuv420p"}},
    };
    struct Range {
        double start;
        double end;
    };
    // The whole file and past its end (three pieces); a start with more
    // digits than FFmpeg reads, on half a frame slot, which moves the first
    // frame a slot later, and an end between frames (two pieces).
    const Range ranges[] = {{0, 100}, {2.0500001, 7.93}};
    const qv::media::LightVideoSplit split{2'400'000, 3};
    const qv::AppHandle app = real_side_programs();
    const fs::path ffmpeg = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffmpeg");
    const fs::path ffprobe = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe");
    for (const auto& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path file = make_recording(v);
        const std::string input = "file:" + file.string();
        const bool pieced = fs::path(v.name).extension() != ".avi";
        for (const Range& r : ranges) {
            SCOPED_TRACE(testing::Message() << r.start << " to " << r.end);
            const fs::path reference = temp() / "reference.mp4";
            const fs::path quick = temp() / "quick.mp4";
            const fs::path joined = temp() / "joined.mp4";
            (void)run_real("ffmpeg", qv::media::light_video_reference_args(input, r.start, r.end, reference.string()));
            (void)run_real("ffmpeg", qv::media::light_video_args(input, r.start, r.end, quick.string()));
            EXPECT_TRUE(read_file(quick) == read_file(reference));

            auto run = qv::media::light_video_in_pieces(ffmpeg, ffprobe, input, r.start, r.end, joined.string(), split);
            ASSERT_EQ(run.has_value(), pieced);
            if (!run) continue;
            ASSERT_TRUE(*run) << run->message();
            ASSERT_EQ((*run)->exit_code, 0) << (*run)->stderr_bytes;
            EXPECT_EQ(frames_of(joined), frames_of(reference));
        }
    }
}

TEST(LightVideoPlanTest, CutsOnTheEncodersGroupsWithAWarmUp) {
    struct Case {
        const char* what;
        std::int64_t start_us;
        std::int64_t end_us;
        std::int64_t shortest_us;
        std::size_t count;
        std::vector<std::int64_t> starts_us;  // empty: not cut
        std::vector<std::int64_t> kept;       // the last piece's is 0: to the end
    };
    const Case cases[] = {
        {"too short for two pieces", 0, 4'700'000, 2'400'000, 8, {}, {}},
        {"one run at a time", 0, 100'000'000, 2'400'000, 1, {}, {}},
        {"a negative start", -1'000'000, 100'000'000, 2'400'000, 8, {}, {}},
        {"the last piece takes what is left", 0, 8'000'000, 2'400'000, 3, {0, 0, 2'400'000}, {24, 24, 0}},
        {"as many as the runs, shifted with the start", 50'000, 60'050'000, 10'000'000, 4,
         {50'000, 12'050'000, 26'450'000, 40'850'000}, {144, 144, 144, 0}},
        {"no shorter than a warm-up", 0, 6'000'000, 1, 100, {0, 0}, {24, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pieces = qv::media::plan_light_video_pieces(c.start_us, c.end_us, c.shortest_us, c.count);
        std::vector<std::int64_t> starts, kept;
        for (const auto& piece : pieces) {
            starts.push_back(piece.start_us);
            kept.push_back(piece.kept_frames.value_or(0));
            EXPECT_EQ(piece.warm_up_frames, starts.size() == 1 ? 0 : qv::media::kWarmUpFrames);
        }
        EXPECT_EQ(starts, c.starts_us);
        EXPECT_EQ(kept, c.kept);
    }
}

}  // namespace
