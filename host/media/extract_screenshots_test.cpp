/*
 * Runs extract_screenshots against recordings made on the spot and against a fake FFmpeg script.
 * The tests with real programs compare the PNG files in the session's folder, byte by byte where
 * it matters, with a reference recording or with one-image runs. The tests with the fake one look
 * at the logged command lines, the error texts and which files are left behind. The session name
 * given to the call decides which folder under the media root a test inspects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/testing/scratch_folder.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/parallel_runs.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::testing::read_file;

using qv::media::extract_screenshots;

class ExtractScreenshotsTest : public qv::media::testing::MediaTest {
protected:
    // The folder the pictures of one session end up in. Tests look here for files that must or
    // must not exist, because the returned paths alone do not show that anything was written.
    fs::path shots(const std::string& session) { return media_root() / session / "screenshots"; }
};

// The id img_0001 is asked twice, at 0.5 and at 1.5. The result still has one path per request, so
// the first and third are equal although only one file stands behind them.
TEST_F(ExtractScreenshotsTest, OnePngPerPairFromARealVideo) {
    qv::AppHandle app = real_side_programs();
    fs::path video = make_video("rec.mp4", false);
    auto paths = extract_screenshots(app, video.string(), "s", {0.5, 1.5, 1.5}, {"img_0001", "画像_２", "img_0001"});
    ASSERT_TRUE(paths) << paths.message();
    EXPECT_EQ(*paths, (std::vector<std::string>{(shots("s") / "img_0001.png").string(),
                                                (shots("s") / "画像_２.png").string(),
                                                (shots("s") / "img_0001.png").string()}));
    // The scale filter caps the width at 1920 and never enlarges, so a 160x120 video must give a
    // 160x120 picture.
    EXPECT_EQ(run_real("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0",
                                   (*paths)[1]}),
              "png,160,120\n");
}

// A recording cut from a stream starts late; its screenshot times count
// from its first timestamp, so it gives the pictures of the same recording
// starting at zero (testsrc draws each frame's number).
TEST_F(ExtractScreenshotsTest, TimesOfARecordingStartingLateCountFromItsStart) {
    qv::AppHandle app = real_side_programs();
    const std::vector<std::string> encode = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                             "-threads", "1"};
    // The late recording copies the encoder settings and only adds the offset of 3600 seconds, so
    // the two recordings differ in their timestamps and not in their pictures.
    std::vector<std::string> late = encode;
    late.insert(late.end(), {"-output_ts_offset", "3600"});
    for (const char* container : {".mp4", ".mkv"}) {
        SCOPED_TRACE(container);
        const std::string picture = "testsrc=size=160x120:rate=10:duration=4";
        const fs::path at_zero = make_recording({(std::string("at zero") + container).c_str(), picture, encode});
        const fs::path an_hour_in = make_recording({(std::string("an hour in") + container).c_str(), picture, late});
        // Both calls use the ids a and b, so they need separate sessions; in one session the
        // second call would write over the files of the first.
        auto expected = extract_screenshots(app, at_zero.string(), "zero", {0.5, 2.5}, {"a", "b"});
        auto shots = extract_screenshots(app, an_hour_in.string(), "late", {0.5, 2.5}, {"a", "b"});
        ASSERT_TRUE(expected) << expected.message();
        ASSERT_TRUE(shots) << shots.message();
        for (std::size_t i = 0; i < shots->size(); ++i) EXPECT_EQ(read_file((*shots)[i]), read_file((*expected)[i])) << i;
        // Guards the comparison above: if the requested time were ignored, both recordings would
        // give the same single frame and still match. At 10 frames a second, 0.5 and 2.5 lie 20
        // frames apart.
        EXPECT_NE(read_file((*shots)[0]), read_file((*shots)[1]));
    }
}

// Screenshots come from grouped runs, from runs side by side, or both;
// each must still be what the one-image command alone writes, and a time
// past the end must still write nothing.
TEST_F(ExtractScreenshotsTest, ManyAtOnceWriteWhatEachRunAloneWrites) {
    qv::AppHandle app = real_side_programs();
    struct Video {
        const char* name;
        std::string filter;
    };
    // Constant rate, and a variable one (every other frame held twice).
    for (const Video& v : {Video{"cfr.mp4", ""}, Video{"vfr.mp4", "setpts='N/10/TB+if(mod(N,2),0.05/TB,0)'"}}) {
        SCOPED_TRACE(v.name);
        const fs::path video = make_video(v.name, false, 2, v.filter);
        // 0.15 and 0.12 fall on one frame; 2, 2.5 and 9 lie past the end,
        // and 2, 1.95 and 1.3 are asked again under other ids.
        const std::vector<double> times = {0, 0.1, 0.15, 0.12, 0.55, 1.0, 1.3, 1.95, 2.0, 2.5, 9, 2.0, 1.3, 1.95, 2.0};
        std::vector<std::string> ids;
        // Each id is used once, which makes each time eligible for grouped runs and for sharing
        // one run. A repeated id would be kept out of both.
        for (size_t i = 0; i < times.size(); ++i) ids.push_back("img_" + std::to_string(i));
        // The first letter of the name keeps the two videos apart: s_c for the constant rate and
        // s_v for the variable one.
        const std::string session = std::string("s_") + v.name[0];
        auto paths = extract_screenshots(app, video.string(), session, times, ids);
        ASSERT_TRUE(paths) << paths.message();
        // Paths come back for all 15 times, also for those past the end, so a returned path does
        // not mean that the file exists.
        ASSERT_EQ(paths->size(), times.size());
        // The one-image commands, side by side.
        const auto alone = [&](size_t i) { return temp() / ("alone_" + std::string(v.name) + ids[i] + ".png"); };
        // run_real reports trouble by throwing, while run_indexed expects a text for failure and
        // nullopt for success, so the callback turns one into the other.
        auto failed = qv::media::run_indexed(times.size(), [&](size_t i) -> std::optional<std::string> {
            try {
                (void)run_real("ffmpeg", qv::media::screenshot_args(times[i], "file:" + video.string(), alone(i).string()));
            } catch (const std::exception& e) {
                return e.what();
            }
            return std::nullopt;
        });
        ASSERT_FALSE(failed) << failed->text;
        for (size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(times[i]);
            // Existence is compared first and in both directions. Whether a time near the end
            // gives a picture is thus decided by the lone run and not assumed here.
            ASSERT_EQ(fs::exists((*paths)[i]), fs::exists(alone(i)));
            if (fs::exists(alone(i))) {
                EXPECT_EQ(read_file((*paths)[i]), read_file(alone(i)));
            }
        }
        // img_10 belongs to the time 9. The loop above would also pass if both ways wrote a
        // picture for it, so its absence is checked on its own.
        EXPECT_FALSE(fs::exists(shots(session) / "img_10.png")) << "a time past the end writes nothing";
    }
}

// The folders are opened before the ids are looked at, so a request without images still creates
// them. FFmpeg is looked up even earlier, which is why the real programs are given here.
TEST_F(ExtractScreenshotsTest, EmptyListsStillMakeTheFolders) {
    fs::path video = make_video("rec.mp4", false, 1);
    auto paths = extract_screenshots(real_side_programs(), video.string(), "s", {}, {});
    ASSERT_TRUE(paths) << paths.message();
    EXPECT_TRUE(paths->empty());
    EXPECT_TRUE(fs::is_directory(shots("s")));
}

TEST_F(ExtractScreenshotsTest, CommandLineAndIdChecks) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    fs::path log = temp() / "args.txt";
    // One write per run: the runs of a request go side by side.
    qv::AppHandle app = fake_ffmpeg("line=$(printf '%s|' \"$@\"); printf '%s\\n' \"$line\" >> '" + log.string() +
                                    "'; for last; do :; done; printf x > \"$last\"");

    // The counts are compared before anything else happens, so not even the media root may exist
    // afterwards.
    auto mismatch = extract_screenshots(app, video.string(), "s", {1, 2, 3}, {"a", "b"});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.message(), "timestamps と image_ids の数が一致しません");
    EXPECT_FALSE(fs::exists(media_root()));

    // The ids are good up to b.c at index 2. The empty id counts as valid and gives a file named
    // just .png, while d and e are never reached although they are valid themselves.
    auto stopped = extract_screenshots(app, video.string(), "s", {8.5, 12, 1, 2, 3}, {"a", "", "b.c", "d", "e"});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.message(), "不正な image_id です: b.c");
    EXPECT_TRUE(fs::exists(shots("s") / "a.png"));
    EXPECT_TRUE(fs::exists(shots("s") / ".png"));
    EXPECT_FALSE(fs::exists(shots("s") / "d.png"));

    std::vector<std::string> lines = qv::media::testing::lines_of(log);
    // The runs finish in no fixed order, so the log is sorted as text: the line with 12 comes
    // before the one with 8.5, because 1 sorts before 8.
    std::sort(lines.begin(), lines.end());
    // One run each for a and the empty id, and none for the three ids from b.c on.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("-y|-ss|12|", 0), 0u) << lines[0];
    const std::string head = "-y|-ss|8.5|-threads|1|-i|file:" + video.string() + "|-vframes|1|-vf|scale='min(1920,iw)':-1|-threads|1|";
    // Behind the head come the output path and the closing bar, which the substr below cuts off.
    // The name is shot0 because a is the request at index 0.
    ASSERT_EQ(lines[1].rfind(head, 0), 0u) << lines[1];
    // FFmpeg writes into a folder the host holds; the picture then moves into the store.
    EXPECT_TRUE(qv::media::testing::is_pinned_path(lines[1].substr(head.size(), lines[1].size() - head.size() - 1), "shot0.png"))
        << lines[1];
}

TEST_F(ExtractScreenshotsTest, FailedRunNamesTheImage) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    // The message must carry the image id, the exit code and what the program wrote to stderr.
    auto failed = extract_screenshots(fake_ffmpeg("echo 'seek past end' >&2; exit 1"), video.string(), "s", {99},
                                      {"img_0002"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "スクリーンショットの抽出に失敗しました (img_0002): FFmpeg エラー: exit=1 detail=seek past end");

    qv::AppHandle app = no_side_programs();
    // A directory stands where the program should be: the lookup finds it, but it cannot be
    // started. This reaches the error for a failed start instead of the one for a missing program.
    fs::create_directories(app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffmpeg"));
    auto not_started = extract_screenshots(app, video.string(), "s", {1}, {"img_0003"});
    ASSERT_FALSE(not_started);
    EXPECT_EQ(not_started.message().rfind("スクリーンショットの抽出に失敗しました (img_0003): FFmpeg の実行に失敗しました: ", 0), 0u)
        << not_started.message();
}

// A regular file takes the name of the screenshots folder, so opening the folder fails. That
// happens before any run, so the script's exit code plays no part.
TEST_F(ExtractScreenshotsTest, ScreenshotFolderThatIsAFile) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    fs::create_directories(media_root() / "s");
    std::ofstream(media_root() / "s" / "screenshots") << "in the way";
    auto failed = extract_screenshots(fake_ffmpeg("exit 0"), video.string(), "s", {1}, {"a"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message().rfind("スクリーンショットディレクトリの作成に失敗しました: ", 0), 0u) << failed.message();
}

}  // namespace
