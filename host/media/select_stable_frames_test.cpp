#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/frame_score.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/parallel_runs.h"
#include "media/png_frame.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::select_stable_frames;

class SelectStableFramesTest : public qv::media::testing::MediaTest {
protected:
    // Nothing but the per-user root and "Quorvalent" stays behind.
    void expect_no_scratch_left() {
        if (!fs::exists(media_root())) return;
        EXPECT_TRUE(fs::is_empty(media_root()));
    }
};

TEST_F(SelectStableFramesTest, PicksTheStillFrameAfterAChange) {
    // Grey noise for the first second, then a still grey picture.
    fs::path video = make_video("change_then_still.mp4", false, 2,
                                "drawbox=c=gray:t=fill,noise=alls=100:allf=t+u:enable='lt(t,1)'");
    auto times = select_stable_frames(real_side_programs(), video.string(), {1.0}, 0.5, 5);
    ASSERT_TRUE(times) << times.message();
    ASSERT_EQ(times->size(), 1u);
    // The candidates are 0.5, 0.75, 1, 1.25, 1.5; the still ones after the
    // change differ least from their neighbours.
    EXPECT_GE((*times)[0], 1.25);
    expect_no_scratch_left();
}

// The times chosen from grouped runs are those the one-image commands give:
// each row of candidates scored from the frames those commands write.
TEST_F(SelectStableFramesTest, SameTimesAsFromOneImageCommands) {
    // Noise that comes and goes, so that some rows have a clear choice.
    fs::path video = make_video("busy.mp4", false, 3,
                                "drawbox=c=gray:t=fill,noise=alls=100:allf=t+u:enable='lt(mod(t,1),0.35)'");
    const std::vector<double> steps = {0.3, 0.5, 0.8, 1.45, 2.1, 2.75, 2.95};
    auto times = select_stable_frames(real_side_programs(), video.string(), steps, 0.5, 5);
    ASSERT_TRUE(times) << times.message();

    const std::vector<double> expected = one_image_stable_times(video, steps);
    EXPECT_EQ(*times, expected);
    EXPECT_NE(*times, steps) << "no row had a clear choice; the video shows nothing";
    expect_no_scratch_left();
}

TEST_F(SelectStableFramesTest, StillRecordingKeepsEveryTime) {
    fs::path video = make_video("still.mp4", false, 2, "drawbox=c=gray:t=fill");
    auto times = select_stable_frames(real_side_programs(), video.string(), {0.2, 1.0, -1.0, 30.0}, 0.5, 5);
    ASSERT_TRUE(times) << times.message();
    EXPECT_EQ(*times, (std::vector<double>{0.2, 1.0, -1.0, 30.0}));
    expect_no_scratch_left();
}

TEST_F(SelectStableFramesTest, CandidateCountsAndEmptyInput) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    fs::path log = temp() / "runs.txt";
    qv::AppHandle app = fake_ffmpeg("printf '%s ' \"$3\" >> '" + log.string() + "'; exit 0");

    auto none = select_stable_frames(app, video.string(), {}, 0.5, 5);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto one = select_stable_frames(app, video.string(), {4.0, 0.2}, 0.5, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<double>{4.0, 0.2}));
    auto five = select_stable_frames(app, video.string(), {0.2}, 0.5, 5);
    ASSERT_TRUE(five);
    EXPECT_EQ(*five, (std::vector<double>{0.2}));
    // The probes of one request run side by side, so only the times asked
    // for are fixed, not the order they reach the log in.
    std::ifstream in(log);
    std::vector<std::string> runs{std::istream_iterator<std::string>(in), {}};
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<std::string>{"0", "0", "0.2", "0.2", "0.45", "0.7", "4"}));

    auto too_many = select_stable_frames(app, video.string(), {1}, 0.5, 4294967295u);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.message(), "候補フレーム数が多すぎます（最大 100）: 4294967295");
    expect_no_scratch_left();
}

TEST_F(SelectStableFramesTest, ProgramThatCannotStartFailsTheCall) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    qv::AppHandle app = no_side_programs();
    auto missing = select_stable_frames(app, video.string(), {1}, 0.5, 5);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message().rfind("FFmpeg バイナリの検索に失敗しました: ", 0), 0u);

    // A folder named like the program is found, and then cannot start.
    fs::create_directories(app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffmpeg"));
    auto not_started = select_stable_frames(app, video.string(), {1}, 0.5, 5);
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.message().rfind("FFmpeg フレーム抽出に失敗しました: FFmpeg の実行に失敗しました: ", 0), 0u)
        << not_started.message();
    expect_no_scratch_left();
}

}  // namespace
