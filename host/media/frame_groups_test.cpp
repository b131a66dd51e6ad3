/*
 * Checks grouped extraction at two levels. The plain tests feed made-up times, log text and paths
 * to the planning and parsing functions. The fixture tests encode short recordings, run the real
 * FFmpeg on them and look at the files that come out. The strongest check compares each grouped
 * picture with the one-image command's, byte for byte, since that equality is what lets one stand
 * in for the other.
 */
#include <gtest/gtest.h>

#include "common/testing/scratch_folder.h"
#include "media/frame_groups.h"
#include "media/parallel_runs.h"
#include "media/sidecar_runner.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

using qv::media::FrameGroup;

// Reduces the groups to plain index lists, which compare directly and print readably when a case
// fails.
std::vector<std::vector<size_t>> members_of(const std::vector<FrameGroup>& groups) {
    std::vector<std::vector<size_t>> members;
    for (const FrameGroup& group : groups) members.push_back(group.members);
    return members;
}

TEST(PlanFrameGroups, NeighboursShareARun) {
    using Times = std::vector<std::optional<std::int64_t>>;
    using Groups = std::vector<std::vector<size_t>>;
    constexpr std::int64_t s = 1'000'000;
    struct Case {
        const char* what;
        Times times;
        size_t most;
        Groups groups;
    };
    // `most` is a soft limit: it cuts a row only once the group spans ten seconds. The nine times
    // a second apart therefore stay together despite a limit of 4, as their span is 7 s when the
    // last one arrives. Gaps of exactly three seconds still join.
    for (const Case& c : {
             Case{"two steps", {0, 1 * s, 2 * s, 30 * s, 31 * s}, 10, {{0, 1, 2}, {3, 4}}},
             Case{"in any order, gaps up to three seconds", {9 * s, 3 * s, 6 * s, 0}, 10, {{3, 1, 2, 0}}},
             Case{"lone times run alone", {0, 10 * s, 20 * s}, 10, {}},
             Case{"left out", {0, std::nullopt, s / 2, std::nullopt}, 10, {{0, 2}}},
             Case{"split when large once a group spans ten seconds, the lone rest alone",
                  {0, 3 * s, 6 * s, 9 * s, 12 * s, 15 * s, 18 * s, 21 * s, 24 * s, 27 * s, 30 * s}, 2,
                  {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}}},
             Case{"no split below ten seconds", {0, 3 * s, 6 * s, 9 * s}, 2, {{0, 1, 2, 3}}},
             Case{"a step's pictures a second apart stay in one run", {0, s, 2 * s, 3 * s, 4 * s, 5 * s, 6 * s, 7 * s, 8 * s},
                  4, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}},
             Case{"equal times keep their order", {5 * s, 5 * s, 5 * s}, 10, {{0, 1, 2}}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(members_of(qv::media::plan_frame_groups(c.times, c.most)), c.groups);
    }
}

// The first line carries "] n:" inside a file name with no bracket before it, and the config and
// colour lines carry the right tag but no frame number; all of them must be passed over. The last
// frame has no space after "pts:", as a wide number leaves no padding.
TEST(ShownFramePts, ReadsShowinfoLinesOnly) {
    const std::string log =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/tmp/x] n: 7.mp4':\n"
        "[Parsed_showinfo_1 @ 0x5581] config in time_base: 1/15360, frame_rate: 30/1\n"
        "[Parsed_showinfo_1 @ 0x5581] n:   0 pts:      0 pts_time:0       pos:  48 fmt:yuv420p\n"
        "[Parsed_showinfo_1 @ 0x5581] color_range:unknown color_space:unknown\n"
        "[Parsed_showinfo_1 @ 0x5581] n:   1 pts:  15360 pts_time:1       pos: 900 fmt:yuv420p\n"
        "[Parsed_showinfo_1 @ 0x5581] n:   2 pts:1536000 pts_time:100\n";
    EXPECT_EQ(qv::media::shown_frame_pts(log), (std::vector<std::int64_t>{0, 15360, 1536000}));
    // An empty log is a run that showed no frames, which is a valid empty list and not a failure
    // to read.
    EXPECT_EQ(qv::media::shown_frame_pts(""), std::vector<std::int64_t>{});
    // A frame without a readable time leaves the numbering of the files unknown.
    EXPECT_EQ(qv::media::shown_frame_pts("[Parsed_showinfo_1 @ 0x1] n:   0 pts:NOPTS pts_time:NOPTS\n"), std::nullopt);
}

TEST(PatternEscaped, DoublesPercentSigns) {
    EXPECT_EQ(qv::media::pattern_escaped("/tmp/100%/a_"), "/tmp/100%%/a_");
}

class GroupedFramesTest : public qv::media::testing::MediaTest {
protected:
    // A 320x240 test picture, three seconds, encoded as given.
    fs::path video(const std::string& name, const std::string& picture, const std::vector<std::string>& options) {
        // The shared codec and pixel format come first and the test's own options follow, so a
        // case spells out only what sets it apart.
        std::vector<std::string> encoding{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
        encoding.insert(encoding.end(), options.begin(), options.end());
        return make_recording({name.c_str(), picture, encoding});
    }
};

// The grouped runs against the one-image commands, file by file: every
// time with a frame is settled by a grouped run, with the same bytes, and
// a time past the end is left to its own command, which writes nothing.
TEST_F(GroupedFramesTest, SameBytesAsTheOneImageCommands) {
    const std::string testsrc = "testsrc=size=320x240:rate=30:duration=3";
    struct Command {
        const char* scale;
        // The scale filter and the command builder travel as a pair: the grouped run gets the
        // filter, the builder makes the one-image command, and the bytes can match only if both
        // scale alike.
        qv::media::Args (*one_image)(double, const std::string&, const std::string&);
    };
    const Command screenshot{qv::media::kScreenshotScale, qv::media::screenshot_args};
    const Command probe{qv::media::kFrameProbeScale, qv::media::frame_probe_args};
    struct Video {
        const char* name;
        std::string picture;
        std::vector<std::string> options;
        std::vector<Command> commands;
    };
    // Each recording strains another part of the timing. The variable rate moves two frames in
    // three by 37 ms, giving 0, 0.137, 0.237 and 0.3 s; "-g 300" exceeds the 90 frames there are,
    // so a seek has to decode from far back; the offset gives the container a start time other
    // than 0.
    const std::vector<Video> videos = {
        {"constant rate, B-frames.mp4", testsrc, {"-preset", "medium"}, {screenshot}},
        {"variable rate.mp4", "testsrc=size=320x240:rate=10:duration=3,setpts='N/10/TB+if(mod(N,3),0.037/TB,0)'",
         {"-preset", "medium", "-fps_mode", "vfr"}, {screenshot, probe}},
        {"one keyframe in ten seconds.mkv", testsrc, {"-preset", "medium", "-g", "300"}, {screenshot}},
        {"starting at 1.234 s.mp4", testsrc, {"-preset", "ultrafast", "-output_ts_offset", "1.234"}, {probe}},
        {"constant rate.mov", testsrc, {"-preset", "medium"}, {probe}},
    };
    // On a frame, between frames, two times on one frame, 0, the last
    // frame, the end and past it; and two steps that each get their own run.
    const std::vector<double> times = {0, 0.5, 0.5166, 0.52, 0.75, 1, 1.125, 1.999, 2.45, 2.75, 2.98, 3, 3.25, 9};
    for (const Video& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path file = video(v.name, v.picture, v.options);
        for (const Command& command : v.commands) {
            SCOPED_TRACE(command.scale);
            const fs::path scratch = temp() / "grouped";
            // File names repeat from one round to the next, so pictures left by the previous
            // recording or scale could be taken for this round's.
            fs::remove_all(scratch);
            fs::create_directories(scratch);
            // The first thirteen times lie close together and span 3.25 s, so they share one run.
            // The last, at 9 s, is 5.75 s further on and alone, so it gets no group.
            const auto grouped = qv::media::extract_grouped_frames(
                real_side_programs(), *qv::media::find_on_search_path("ffmpeg"), "file:" + file.string(), times,
                std::vector<bool>(times.size(), true), command.scale, scratch);
            ASSERT_EQ(grouped.size(), times.size());
            // The one-image commands, side by side.
            std::vector<fs::path> alone(times.size());
            auto failed = qv::media::run_indexed(times.size(), [&](size_t i) -> std::optional<std::string> {
                alone[i] = temp() / ("alone_" + std::to_string(i) + ".png");
                // Whether this file exists afterwards is how the test learns that the command
                // wrote a frame, so an older one has to go first.
                fs::remove(alone[i]);
                try {
                    (void)run_real("ffmpeg", command.one_image(times[i], "file:" + file.string(), alone[i].string()));
                } catch (const std::exception& e) {
                    // An exception is handed back as a message, which run_indexed reports as the
                    // failure that is asserted on below.
                    return e.what();
                }
                return std::nullopt;
            });
            ASSERT_FALSE(failed) << failed->text;
            for (size_t i = 0; i < times.size(); ++i) {
                SCOPED_TRACE(times[i]);
                // This holds in both directions: a grouped file where the single command writes
                // none is as wrong as a missing one.
                ASSERT_EQ(grouped[i].has_value(), fs::exists(alone[i]));
                if (grouped[i]) {
                    EXPECT_EQ(read_file(*grouped[i]), read_file(alone[i]));
                }
            }
        }
    }
}

// More times close together than one run's select filter takes: the runs
// are cut to what FFmpeg reads, and every time is still settled by one.
TEST_F(GroupedFramesTest, LongRowsSplitIntoRunsFFmpegAccepts) {
    // The picture lasts three seconds and its last frame is at about 2.97 s, so the latest time
    // asked for, 2.89 s, still has a frame after it.
    const fs::path file = video("long row.mp4", "testsrc=size=320x240:rate=30:duration=3", {"-preset", "ultrafast"});
    std::vector<double> times;
    // The row spans less than kLeastSplitSpanUs, so only kMostPerGroup cuts it: 290 times make
    // groups of 90, 90, 90 and 20.
    for (int i = 0; i < 290; ++i) times.push_back(i / 100.0);
    const fs::path scratch = temp() / "grouped";
    fs::create_directories(scratch);
    const auto grouped = qv::media::extract_grouped_frames(
        real_side_programs(), *qv::media::find_on_search_path("ffmpeg"), "file:" + file.string(), times,
        std::vector<bool>(times.size(), true), qv::media::kFrameProbeScale, scratch);
    ASSERT_EQ(grouped.size(), times.size());
    // Only the presence of a file is checked here; a run that FFmpeg refused would leave all the
    // times of its group empty.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_TRUE(grouped[i]) << times[i];
}

}  // namespace
