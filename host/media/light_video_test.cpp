#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "common/testing/scratch_folder.h"
#include "media/light_video_pieces.h"
#include "media/media_args.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

// A recording of the same-frames matrix, and the name of its test.
struct MatrixRecording {
    const char* test_name;
    qv::media::testing::TestRecording recording;
    bool pieced;  // whether the light video is made in pieces
};

// Eight seconds at 160x120: the light video scales every picture to 720
// lines, so a larger source shows nothing more.
const std::string kTestsrc = "testsrc2=size=160x120:rate=30:duration=8";
const std::vector<std::string> kBFrames = {"-c:v", "libx264", "-bf", "3", "-g", "30", "-pix_fmt", "yuv420p"};

const MatrixRecording kRecordings[] = {
    {"ConstantRateBFramesMp4", {"constant rate, B-frames.mp4", kTestsrc, kBFrames}, true},
    {"ConstantRateMov", {"constant rate.mov", kTestsrc, kBFrames}, true},
    {"BFramesAvi",
     {"B-frames.avi", "testsrc2=size=160x120:rate=25:duration=8", {"-c:v", "mpeg4", "-bf", "2", "-g", "25"}},
     false},
    {"OneKeyframeMkv",
     {"one keyframe.mkv", kTestsrc, {"-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
     true},
    {"LateStartMp4",
     {"starting at 1.37 s.mp4", kTestsrc,
      {"-c:v", "libx264", "-g", "30", "-pix_fmt", "yuv420p", "-output_ts_offset", "1.37"}},
     true},
    // Frames only in bursts, with still parts of nearly three seconds: a
    // slot after the seek point shows a frame from before it.
    {"VariableRateStillParts",
     {"variable rate, still parts.mp4",
      "testsrc2=size=160x120:rate=30:duration=8,select='lt(mod(n\\,90)\\,4)+gte(n\\,236)'",
      {"-fps_mode", "vfr", "-c:v", "libx264", "-bf", "3", "-g", "300", "-pix_fmt", "yuv420p"}},
     true},
    {"TwentyFourFrames",
     {"24 frames a second.mp4", "testsrc2=size=160x120:rate=24:duration=8",
      {"-c:v", "libx264", "-bf", "3", "-g", "48", "-pix_fmt", "yuv420p"}},
     true},
};

// Names the recording in failure messages.
void PrintTo(const MatrixRecording& recording, std::ostream* out) { *out << recording.recording.name; }

class LightVideoTest : public qv::media::testing::MediaTest,
                       public ::testing::WithParamInterface<MatrixRecording> {
protected:
    // Every decoded frame of each file with its time as stored (-copyts),
    // duration and checksum: what a player of the file sees. One FFmpeg run
    // reads both files.
    std::pair<std::string, std::string> frames_of(const fs::path& a, const fs::path& b) {
        const std::string sums = run_real("ffmpeg", {"-v", "error", "-copyts", "-i", a.string(), "-i", b.string(),
                                                     "-map", "0:v", "-map", "1:v", "-f", "framemd5", "-"});
        // "#tb 1: 1/10" heads stream 1, "1, 0, 0, 1, 1234, <md5>" is one of its frames.
        static const std::regex stream_line(R"(^(?:(#\w+) (\d+):|(\d+),)(.*)$)");
        std::map<std::string, std::string> streams;
        std::istringstream lines(sums);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_match(line, match, stream_line)) continue;
            const std::string index = match[2].matched ? match[2].str() : match[3].str();
            streams[index] += match[1].str() + match[4].str() + "\n";
        }
        return {streams["0"], streams["1"]};
    }
};

// The quicker command and the pieces against the reference command. The
// quicker command ends in the same encoder and muxer, so it must give the
// same bytes; the pieces are encoded apart, so their file differs, but not
// its frames. The pieces are forced equal and short (2.4 s, three at most)
// so that a few seconds of recording show the join, a middle piece
// included; the recording's keyframes, which only decide where cutting
// pays, are left aside.
TEST_P(LightVideoTest, SameFramesAsTheReferenceCommand) {
    const MatrixRecording& v = GetParam();
    struct Range {
        double start;
        double end;
    };
    // The whole file and past its end (three pieces); a start with more
    // digits than FFmpeg reads, on half a frame slot, which moves the first
    // frame a slot later, and an end between frames (two pieces).
    const Range ranges[] = {{0, 100}, {2.0500001, 7.93}};
    const qv::media::LightVideoSplit split{2'400'000, 3, true};
    const qv::AppHandle app = real_side_programs();
    const fs::path ffmpeg = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffmpeg");
    const fs::path ffprobe = app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe");
    const fs::path file = make_recording(v.recording);
    const std::string input = "file:" + file.string();
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.start << " to " << r.end);
        const fs::path reference = temp() / "reference.mp4";
        const fs::path quick = temp() / "quick.mp4";
        const fs::path joined = temp() / "joined.mp4";
        (void)run_real("ffmpeg", qv::media::light_video_reference_args(input, r.start, r.end, reference.string()));
        (void)run_real("ffmpeg", qv::media::light_video_args(input, r.start, r.end, quick.string()));
        EXPECT_TRUE(read_file(quick) == read_file(reference));

        auto run = qv::media::light_video_in_pieces(ffmpeg, ffprobe, input, r.start, r.end, joined.string(), split);
        ASSERT_EQ(run.has_value(), v.pieced);
        if (!run) continue;
        ASSERT_TRUE(*run) << run->message();
        ASSERT_EQ((*run)->exit_code, 0) << (*run)->stderr_bytes;
        const auto [joined_frames, reference_frames] = frames_of(joined, reference);
        EXPECT_FALSE(reference_frames.empty());
        EXPECT_EQ(joined_frames, reference_frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, LightVideoTest, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<MatrixRecording>& info) { return info.param.test_name; });

std::vector<std::int64_t> pieces_starts(const std::vector<qv::media::LightVideoPiece>& pieces) {
    std::vector<std::int64_t> starts;
    for (const auto& piece : pieces) starts.push_back(piece.start_us);
    return starts;
}

// The kept frames of each piece; the last one's, to the end, as 0.
std::vector<std::int64_t> pieces_kept(const std::vector<qv::media::LightVideoPiece>& pieces) {
    std::vector<std::int64_t> kept;
    for (const auto& piece : pieces) {
        kept.push_back(piece.kept_frames.value_or(0));
        EXPECT_EQ(piece.warm_up_frames, kept.size() == 1 ? 0 : qv::media::kWarmUpFrames);
    }
    return kept;
}

TEST(LightVideoPlanTest, EqualPiecesCutOnTheEncodersGroupsWithAWarmUp) {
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
        const auto pieces = qv::media::equal_light_video_pieces(c.start_us, c.end_us, c.shortest_us, c.count);
        EXPECT_EQ(pieces_starts(pieces), c.starts_us);
        EXPECT_EQ(pieces_kept(pieces), c.kept);
    }
}

// Keyframes every `step_us` from 0 to `until_us`.
std::vector<std::int64_t> keyframes_every(std::int64_t step_us, std::int64_t until_us) {
    std::vector<std::int64_t> times;
    for (std::int64_t t = 0; t <= until_us; t += step_us) times.push_back(t);
    return times;
}

// A piece's run decodes from the last keyframe at or before its seek
// point, a second before its warm-up: the cuts go where that keyframe lies
// just before, and the runs come out about as long.
TEST(LightVideoPlanTest, CutsJustAfterKeyframesWhereThatPays) {
    struct Case {
        const char* what;
        std::int64_t start_us;
        std::int64_t end_us;
        std::vector<std::int64_t> keyframes_us;
        std::int64_t shortest_us;
        std::size_t count;
        std::vector<std::int64_t> starts_us;  // empty: not cut
        std::vector<std::int64_t> kept;
    };
    const Case cases[] = {
        // Runs 0-20.4, 16-36 and 32-48 s; a fourth piece would shorten the
        // longest by less than a second for another warm-up and lead-in.
        {"keyframes every 8 s", 0, 48'000'000, keyframes_every(8'000'000, 48'000'000), 6'000'000, 4,
         {0, 18'000'000, 33'600'000}, {204, 156, 0}},
        // Runs 0-14.4 and 11-24 s: the first keeps more, having no lead-in.
        {"a keyframe at every slot", 0, 24'000'000, keyframes_every(100'000, 24'000'000), 2'400'000, 2,
         {0, 12'000'000}, {144, 0}},
        // Runs 0-28.8 and 20-48 s: the one cut that helps goes as late as
        // the first run allows.
        {"one keyframe in the middle", 0, 48'000'000, {0, 20'000'000}, 6'000'000, 8, {0, 26'400'000}, {288, 0}},
        {"one keyframe: every run would decode from the start", 0, 60'000'000, {0}, 6'000'000, 8, {}, {}},
        {"no keyframes known", 0, 60'000'000, {}, 6'000'000, 8, {}, {}},
        {"too short for two pieces", 0, 11'000'000, keyframes_every(100'000, 11'000'000), 6'000'000, 8, {}, {}},
        {"one run at a time", 0, 48'000'000, keyframes_every(100'000, 48'000'000), 6'000'000, 1, {}, {}},
        {"a negative start", -1'000'000, 48'000'000, keyframes_every(100'000, 48'000'000), 6'000'000, 8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto pieces =
            qv::media::plan_light_video_pieces(c.start_us, c.end_us, c.keyframes_us, c.shortest_us, c.count);
        EXPECT_EQ(pieces_starts(pieces), c.starts_us);
        EXPECT_EQ(pieces_kept(pieces), c.kept);
    }
}

}  // namespace
