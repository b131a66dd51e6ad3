#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "common/testing/scratch_folder.h"
#include "media/frame_score.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/screenshot_plan.h"
#include "media/step_pictures.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;
using qv::media::ScreenshotPlan;

TEST(PlannedScreenshotTimes, TheChosenTimeThenItsCandidatesHeldInTheRange) {
    struct Case {
        const char* what;
        double chosen;
        ScreenshotPlan plan;
        std::vector<double> times;
    };
    for (const Case& c : {
             Case{"the page's plan", 10, {1, 9, 0, 60}, {10, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
             Case{"held at both ends, the chosen time itself not", 0.75, {0.5, 5, 0.5, 1.25},
                  {0.75, 0.5, 0.5, 0.75, 1.25, 1.25}},
             Case{"an even count has one more before", 4, {1.5, 4, 0, 60}, {4, 1, 2.5, 4, 5.5}},
             Case{"no candidates", 3, {1, 0, 0, 60}, {3}},
             // The page's own cases, which its plan gives the same.
             Case{"near the trim start", 2, {1, 9, 1, 100}, {2, 1, 1, 1, 1, 2, 3, 4, 5, 6}},
             Case{"near the trim end", 99.5, {1, 9, 0, 100}, {99.5, 95.5, 96.5, 97.5, 98.5, 99.5, 100, 100, 100, 100}},
             Case{"half a second apart", 50, {0.5, 9, 0, 100}, {50, 48, 48.5, 49, 49.5, 50, 50.5, 51, 51.5, 52}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qv::media::planned_screenshot_times(c.chosen, c.plan), c.times);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const ScreenshotPlan& unusable : {ScreenshotPlan{0, 9, 0, 60}, ScreenshotPlan{-1, 9, 0, 60},
                                           ScreenshotPlan{nan, 9, 0, 60}, ScreenshotPlan{1, 9, 0, nan},
                                           ScreenshotPlan{1, 1000, 0, 60}}) {
        EXPECT_FALSE(qv::media::usable_plan(unusable)) << unusable.interval_sec << " " << unusable.candidates;
    }
    EXPECT_TRUE(qv::media::usable_plan({0.5, 9, 0, 0}));
}

TEST(PlanStretches, EveryTimeInOneStretchCutForTheRuns) {
    using Times = std::set<std::int64_t>;
    using Stretches = std::vector<std::pair<std::int64_t, std::int64_t>>;
    constexpr std::int64_t s = 1'000'000;
    const auto every = [](std::int64_t from, std::int64_t to, std::int64_t apart) {
        Times times;
        for (std::int64_t t = from; t <= to; t += apart) times.insert(t);
        return times;
    };
    struct Case {
        const char* what;
        Times probes;
        Times shots;
        std::size_t runs;
        Stretches stretches;
        std::vector<std::int64_t> keyframes = {};
    };
    for (const Case& c : {
             Case{"apart where nothing is asked for over three seconds", {0, s}, {2 * s, 10 * s, 11 * s}, 1,
                  {{0, 2 * s}, {10 * s, 11 * s}}},
             Case{"a probe and a picture at one time", {5 * s}, {5 * s}, 2, {{5 * s, 5 * s}}},
             Case{"a crowded minute, two runs: four equal stretches, so both stay busy",
                  every(0, 60 * s, s / 4), {}, 2,
                  {{0, 15 * s}, {15 * s + s / 4, 30 * s + s / 4}, {30 * s + s / 2, 45 * s + s / 2}, {45 * s + 3 * s / 4, 60 * s}}},
             Case{"a short crowd is not worth a second seek", {}, every(0, 5 * s, s / 4), 8, {{0, 5 * s}}},
             Case{"a row longer than one run's filter takes", every(0, 99 * s / 100, s / 100), {}, 1,
                  {{0, 89 * s / 100}, {90 * s / 100, 99 * s / 100}}},
             Case{"nothing asked", {}, {}, 4, {}},
             Case{"the same minute with a keyframe every 8 s: cut just after one, near the share",
                  every(0, 60 * s, s / 4), {}, 2,
                  {{0, 16 * s}, {16 * s + s / 4, 32 * s}, {32 * s + s / 4, 48 * s}, {48 * s + s / 4, 60 * s}},
                  {0, 8 * s, 16 * s, 24 * s, 32 * s, 40 * s, 48 * s, 56 * s}},
             Case{"keyframes too far apart: cut at half as much again as the share",
                  every(0, 60 * s, s), {}, 2, {{0, 45 * s}, {46 * s, 60 * s}}, {0}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qv::media::plan_stretches(c.probes, c.shots, c.runs, c.keyframes), c.stretches);
    }
}

TEST(ShownColours, OneNamedFiltersColoursForEveryFrame) {
    const std::string tagged = "color_range:tv color_space:bt709 color_primaries:bt709 color_trc:bt709\n";
    const std::string plain = "color_range:tv color_space:unknown color_primaries:unknown color_trc:unknown\n";
    struct Case {
        const char* what;
        std::string log;
        std::optional<qv::media::FrameColours> colours;
    };
    for (const Case& c : {
             Case{"the shots' lines, not the probes'",
                  "[showinfo@probes @ 0x1] " + plain + "[showinfo@shots @ 0x2] n: 0 pts: 0\n[showinfo@shots @ 0x2] " +
                      tagged + "[showinfo@shots @ 0x2] " + tagged,
                  qv::media::FrameColours{"bt709", "bt709"}},
             Case{"untagged", "[showinfo@shots @ 0x2] " + plain, qv::media::FrameColours{"unknown", "unknown"}},
             Case{"frames that differ", "[showinfo@shots @ 0x2] " + plain + "[showinfo@shots @ 0x2] " + tagged,
                  std::nullopt},
             Case{"none printed", "[showinfo@probes @ 0x1] " + tagged, std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qv::media::shown_colours(c.log, "showinfo@shots"), c.colours);
    }
}

class StepPicturesTest : public qv::media::testing::MediaTest {
protected:
    // The page's screenshot request for the chosen times.
    void plan_request(const std::vector<double>& chosen, const ScreenshotPlan& plan, std::vector<double>& times,
                      std::vector<std::string>& ids) {
        for (size_t i = 0; i < chosen.size(); ++i) {
            const std::vector<double> step = qv::media::planned_screenshot_times(chosen[i], plan);
            for (size_t k = 0; k < step.size(); ++k) {
                times.push_back(step[k]);
                ids.push_back("step" + std::to_string(i) + (k ? "_c" + std::to_string(k) : ""));
            }
        }
    }

    // Each screenshot against what its one-image command writes (nothing
    // past the end). A plan held at the range's ends asks for the same time
    // under several ids; the command runs once per time, and every id of
    // that time is held to its bytes.
    void expect_one_image_bytes(const fs::path& video, const std::string& session, const std::vector<double>& times,
                                const std::vector<std::string>& ids) {
        std::vector<double> distinct = times;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        const auto alone = [&](double time) {
            const size_t index = std::lower_bound(distinct.begin(), distinct.end(), time) - distinct.begin();
            return temp() / ("alone_" + session + "_" + std::to_string(index) + ".png");
        };
        auto failed = qv::media::run_indexed(distinct.size(), [&](size_t i) -> std::optional<std::string> {
            fs::remove(alone(distinct[i]));
            try {
                (void)run_real("ffmpeg",
                               qv::media::screenshot_args(distinct[i], "file:" + video.string(), alone(distinct[i]).string()));
            } catch (const std::exception& e) {
                return e.what();
            }
            return std::nullopt;
        });
        ASSERT_FALSE(failed) << failed->text;
        for (size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(ids[i] + " at " + std::to_string(times[i]));
            const fs::path ours = media_root() / session / "screenshots" / (ids[i] + ".png");
            ASSERT_EQ(fs::exists(ours), fs::exists(alone(times[i])));
            if (fs::exists(ours)) {
                EXPECT_EQ(read_file(ours), read_file(alone(times[i])));
            }
        }
    }

    size_t ready_folders() {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(media_root())) {
            count += entry.path().filename().string().rfind("ready_pictures_", 0) == 0;
        }
        return count;
    }
};

// The stable-frame search told the plan, then the screenshots: the chosen
// times and every file as the one-image commands give them, whether a
// picture was made ahead or not (steps at the start and past the end).
TEST_F(StepPicturesTest, SameTimesAndBytesAsTheOneImageCommands) {
    // Noise that comes and goes, so that rows have a clear choice.
    const std::string busy = "drawbox=c=gray:t=fill,noise=alls=100:allf=t+u:enable='lt(mod(t,1),0.35)'";
    const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    std::vector<std::string> tagged = h264;
    tagged.insert(tagged.end(), {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                 "-x264-params", "colorprim=bt709:transfer=bt709:colormatrix=bt709"});
    // The page's plan, and one with an even count inside a trimmed range.
    const ScreenshotPlan page{1, 9, 0, 3};
    const ScreenshotPlan trimmed{0.5, 4, 0.3, 2.6};
    struct Video {
        const char* name;
        std::string picture;
        std::vector<std::string> options;
        std::vector<ScreenshotPlan> plans;
    };
    const std::vector<Video> videos = {
        {"untagged.mp4", "testsrc=size=320x240:rate=30:duration=3," + busy, h264, {page, trimmed}},
        // Wider than the screenshots: the pictures are scaled down.
        {"tagged bt709, wide.mkv", "testsrc=size=2000x160:rate=25:duration=3," + busy, tagged, {page}},
        {"variable rate.mp4", "testsrc=size=320x240:rate=10:duration=3,setpts='N/10/TB+if(mod(N,3),0.037/TB,0)'," + busy,
         {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-fps_mode", "vfr"}, {trimmed}},
    };
    const std::vector<double> steps = {0.2, 1.45, 2.9};
    int session = 0;
    for (const Video& v : videos) {
        SCOPED_TRACE(v.name);
        const fs::path video = make_recording({v.name, v.picture, v.options});
        const std::vector<double> expected = one_image_stable_times(video, steps);
        for (const ScreenshotPlan& plan : v.plans) {
            SCOPED_TRACE(plan.interval_sec);
            auto chosen = qv::media::select_stable_frames(real_side_programs(), video.string(), steps, 0.5, 5, plan);
            ASSERT_TRUE(chosen) << chosen.message();
            EXPECT_EQ(*chosen, expected);
            std::vector<double> times;
            std::vector<std::string> ids;
            plan_request(*chosen, plan, times, ids);
            const std::string name = "s" + std::to_string(session++);
            auto paths = qv::media::extract_screenshots(real_side_programs(), video.string(), name, times, ids);
            ASSERT_TRUE(paths) << paths.message();
            expect_one_image_bytes(video, name, times, ids);
            EXPECT_EQ(ready_folders(), 0u) << "the request takes what was made for it";
        }
    }
}

// Dense manuals, whose pictures the runs share out by stretches of the
// recording: the times chosen are those of the one-image commands, steps
// whose probes and pictures straddle two stretches included, and every
// screenshot is made ahead (no FFmpeg runs for the request) with that
// command's bytes. More distinct times than one run's select filter takes
// make several stretches on any machine.
TEST_F(StepPicturesTest, DenseManualsChooseAsTheOneImageCommands) {
    // Noise that comes and goes until `still_from`, then a still picture.
    const auto busy = [](int still_from) {
        return "drawbox=c=gray:t=fill,noise=alls=100:allf=t+u:enable='lt(mod(t,1.3),0.5)*lt(t," +
               std::to_string(still_from) + ")'";
    };
    const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "40"};
    std::vector<std::string> vfr = h264;
    vfr.insert(vfr.end(), {"-fps_mode", "vfr"});
    struct Case {
        const char* what;
        qv::media::testing::TestRecording recording;
        double length;
        std::vector<double> steps;
    };
    const auto every = [](double from, double to, double apart) {
        std::vector<double> times;
        for (double t = from; t <= to + 1e-9; t += apart) times.push_back(t);
        return times;
    };
    for (const Case& c : {
             // Frames at uneven times, then a still picture to the end.
             Case{"variable rate, still ending",
                  {"vfr_still.mp4",
                   "testsrc=size=160x120:rate=10:duration=14,setpts='N/10/TB+if(mod(N,3),0.037/TB,0)'," + busy(9),
                   vfr},
                  14, every(0.5, 12.5, 0.35)},
             // Whole seconds, as answers give them, several steps a second.
             Case{"whole seconds at 30 frames a second",
                  {"cfr.mkv", "testsrc=size=160x120:rate=30:duration=16," + busy(100), h264},
                  16, {1, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14}},
         }) {
        SCOPED_TRACE(c.what);
        const fs::path video = make_recording(c.recording);
        // Inside the recording: every picture is one a run can make.
        const ScreenshotPlan plan{1, 9, 0, c.length - 1};
        auto chosen = qv::media::select_stable_frames(real_side_programs(), video.string(), c.steps, 0.5, 5, plan);
        ASSERT_TRUE(chosen) << chosen.message();
        EXPECT_EQ(*chosen, one_image_stable_times(video, c.steps));
        EXPECT_NE(*chosen, c.steps) << "no row had a clear choice";

        std::vector<double> times;
        std::vector<std::string> ids;
        plan_request(*chosen, plan, times, ids);
        const std::string session = std::string("dense") + std::to_string(c.steps.size());
        auto paths = qv::media::extract_screenshots(fake_ffmpeg("exit 1"), video.string(), session, times, ids);
        ASSERT_TRUE(paths) << "a picture was not made ahead: " << paths.message();
        expect_one_image_bytes(video, session, times, ids);
    }
}

// Pictures made ahead are taken without running FFmpeg again, once, and
// only for the recording they were made from, as it was.
TEST_F(StepPicturesTest, ScreenshotsTakeThePicturesMadeAhead) {
    const fs::path video = make_video("rec.mp4", false, 4, "noise=alls=60:allf=t+u:enable='lt(mod(t,1),0.35)'");
    const ScreenshotPlan plan{0.5, 3, 0, 4};
    const std::vector<double> steps = {1.2, 2.6};
    const qv::AppHandle failing = fake_ffmpeg("exit 1");
    const auto ask = [&](const std::string& session) {
        auto chosen = qv::media::select_stable_frames(real_side_programs(), video.string(), steps, 0.5, 5, plan);
        EXPECT_TRUE(chosen) << chosen.message();
        std::vector<double> times;
        std::vector<std::string> ids;
        plan_request(*chosen, plan, times, ids);
        return std::make_pair(times, ids);
    };

    auto [times, ids] = ask("made");
    auto taken = qv::media::extract_screenshots(failing, video.string(), "made", times, ids);
    ASSERT_TRUE(taken) << taken.message();
    expect_one_image_bytes(video, "made", times, ids);
    EXPECT_EQ(ready_folders(), 0u);
    // Taken once: the next request makes its own.
    EXPECT_FALSE(qv::media::extract_screenshots(failing, video.string(), "again", times, ids));

    // A recording changed since is not served from the old one's frames.
    (void)ask("changed");
    EXPECT_EQ(ready_folders(), 1u);
    std::ofstream(video, std::ios::app) << "more";
    EXPECT_FALSE(qv::media::extract_screenshots(failing, video.string(), "changed", times, ids));
    EXPECT_EQ(ready_folders(), 0u);
}

// An analysis searches its first answer's times ahead and later only the
// times its review moved: each time's choice is the one a single search
// of all the times makes, and the screenshot request takes the pictures
// both searches made.
TEST_F(StepPicturesTest, PicturesOfTwoSearchesServeOneRequest) {
    const fs::path video = make_video("rec.mp4", false, 4, "noise=alls=60:allf=t+u:enable='lt(mod(t,1),0.35)'");
    const ScreenshotPlan plan{0.5, 3, 0, 4};
    const std::vector<double> all = {0.4, 1.2, 2.6};
    auto together = qv::media::select_stable_frames(real_side_programs(), video.string(), all, 0.5, 5, plan);
    ASSERT_TRUE(together) << together.message();
    ASSERT_TRUE(qv::media::extract_screenshots(real_side_programs(), video.string(), "together", {0}, {"x"}));

    auto ahead = qv::media::select_stable_frames(real_side_programs(), video.string(), {1.2, 2.6}, 0.5, 5, plan);
    auto moved = qv::media::select_stable_frames(real_side_programs(), video.string(), {0.4}, 0.5, 5, plan);
    ASSERT_TRUE(ahead && moved);
    EXPECT_EQ((std::vector<double>{(*moved)[0], (*ahead)[0], (*ahead)[1]}), *together);
    std::vector<double> times;
    std::vector<std::string> ids;
    plan_request(*together, plan, times, ids);
    auto paths = qv::media::extract_screenshots(fake_ffmpeg("exit 1"), video.string(), "split", times, ids);
    ASSERT_TRUE(paths) << "a picture was not made ahead: " << paths.message();
    expect_one_image_bytes(video, "split", times, ids);
    EXPECT_EQ(ready_folders(), 0u);
}

}  // namespace
