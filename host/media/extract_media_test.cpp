/*
 * Runs extract_audio and create_light_video from a source video to the file in the session folder.
 * Tests with the real FFmpeg check the codec, size and length of what comes out. Tests with a
 * shell script in its place fix the size limit, the exact command line and the error texts, which
 * a real run could not set precisely. The last test checks that bad input is turned down before a
 * program runs or a folder is made.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "media/media_commands.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::create_light_video;
using qv::media::extract_audio;

class ExtractMediaTest : public qv::media::testing::MediaTest {};

TEST_F(ExtractMediaTest, AudioAndLightVideoOfARealRecording) {
    qv::AppHandle app = real_side_programs();
    fs::path video = make_video("rec.mp4", true, 3);
    auto audio = extract_audio(app, video.string(), "session_1", 0.5, 2.5);
    ASSERT_TRUE(audio) << audio.message();
    EXPECT_EQ(*audio, (media_root() / "session_1" / "audio.mp3").string());
    EXPECT_GT(fs::file_size(*audio), 1024u);

    auto light = create_light_video(app, video.string(), "session_1", 0.5, 2.5);
    ASSERT_TRUE(light) << light.message();
    EXPECT_EQ(*light, (media_root() / "session_1" / "light_video.mp4").string());
    // One CSV line with codec, height and frame rate, matching the mpeg4, scale=-2:720 and fps=10
    // of the light video's command.
    EXPECT_EQ(run_real("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,height,r_frame_rate", "-of", "csv=p=0", *light}),
              "mpeg4,720,10/1\n");
}

// A screen capture without a microphone has no sound track: whatever
// FFmpeg makes of it, the user reads why, never FFmpeg's words.
TEST_F(ExtractMediaTest, SilentRecordingHasNoAudio) {
    qv::AppHandle app = real_side_programs();
    // The message can come about in two ways: FFmpeg succeeds but its output is too small, or it
    // fails and recording_without_sound then finds no sound track with FFprobe. Both must read the
    // same.
    for (const char* name : {"silent.mp4", "silent.mov", "silent.mkv"}) {
        fs::path video = make_video(name, false);
        auto audio = extract_audio(app, video.string(), "session_1", 0, 2);
        ASSERT_FALSE(audio) << name;
        EXPECT_EQ(audio.message(), "音声データが検出されませんでした（音声なしの動画の可能性があります）") << name;
    }
}

// A recording cut from a stream starts late; the trim times count from
// its first timestamp, as the page shows it.
TEST_F(ExtractMediaTest, TheRangeOfARecordingStartingLateCountsFromItsStart) {
    qv::AppHandle app = real_side_programs();
    for (const char* name : {"an hour late.mp4", "an hour late.mkv"}) {
        SCOPED_TRACE(name);
        // The offset makes the timestamps begin at 3600 seconds, so a range taken as absolute time
        // would lie wholly before the recording.
        fs::path video = make_recording({name, "testsrc=size=160x120:rate=10:duration=4",
                                         {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                          "-output_ts_offset", "3600"}});
        auto audio = extract_audio(app, video.string(), "late", 1, 2.5);
        ASSERT_TRUE(audio) << audio.message();
        auto light = create_light_video(app, video.string(), "late", 1, 2.5);
        ASSERT_TRUE(light) << light.message();
        for (const std::string& output : {*audio, *light}) {
            const std::string length =
                run_real("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", output});
            // From 1 to 2.5 is 1.5 seconds. The tolerance leaves room for whole frames, which last
            // 0.1 seconds each in the light video.
            EXPECT_NEAR(std::stod(length), 1.5, 0.2) << output;
        }
    }
}

TEST_F(ExtractMediaTest, AudioSizeBoundary) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    // The two sides of kSmallestAudioFile: 1023 is refused and 1024 passes, as the comparison is a
    // strict "less than".
    for (int size : {1023, 1024}) {
        // A stand-in FFmpeg that writes `size` bytes to its last argument.
        qv::AppHandle app = fake_ffmpeg("for last; do :; done; head -c " + std::to_string(size) + " /dev/zero > \"$last\"");
        auto audio = extract_audio(app, video.string(), "s", 0, 1);
        if (size == 1023) {
            ASSERT_FALSE(audio);
            EXPECT_EQ(audio.message(), "音声データが検出されませんでした（音声なしの動画の可能性があります）");
        } else {
            EXPECT_TRUE(audio) << audio.message();
        }
    }
    // The output is made before FFmpeg runs, so one it never wrote is an
    // empty file: no sound.
    qv::AppHandle writes_nothing = fake_ffmpeg("exit 0");
    auto audio = extract_audio(writes_nothing, video.string(), "s2", 0, 1);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.message(), "音声データが検出されませんでした（音声なしの動画の可能性があります）");
    EXPECT_FALSE(fs::exists(media_root() / "s2" / "audio.mp3"));
    // The light video is not checked.
    EXPECT_TRUE(create_light_video(writes_nothing, video.string(), "s2", 0, 1));
}

TEST_F(ExtractMediaTest, CommandLinesAndFailures) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    fs::path log = temp() / "args.txt";
    // Logs its arguments one to a line, then fails with a line on stderr that the error message
    // must carry as its detail.
    qv::AppHandle app = fake_ffmpeg("printf '%s\\n' \"$@\" > '" + log.string() + "'; echo 'Invalid argument' >&2; exit 1");
    auto light = create_light_video(app, video.string(), "s", 3.0, 12.5);
    ASSERT_FALSE(light);
    EXPECT_EQ(light.message(), "軽量動画の生成に失敗しました: exit=1 detail=Invalid argument");
    std::ifstream in(log);
    std::string args((std::istreambuf_iterator<char>(in)), {});
    // The input seek goes to one second before the start, 3.0 - 1 = 2.0, and the later times count
    // from there: -ss 1.0 drops the extra second and -to is 12.5 - 2.0 = 10.5, which leaves 9.5
    // seconds.
    const std::string head = "-y\n-noaccurate_seek\n-ss\n2.000000\n-i\nfile:" + video.string() +
                             "\n-ss\n1.000000\n-to\n10.500000\n-vf\nfps=10,scale=-2:720\n-c:v\nmpeg4\n"
                             "-q:v\n3\n-an\n";
    ASSERT_EQ(args.rfind(head, 0), 0u) << args;
    // FFmpeg writes into a folder the host holds; the file moves in when it is done.
    EXPECT_TRUE(qv::media::testing::is_pinned_path(args.substr(head.size(), args.size() - head.size() - 1), "light_video.mp4"))
        << args;

    // This failure makes extract_audio ask whether the recording has a sound track. The one-byte
    // input gives no such finding, so FFmpeg's own detail stays in the message.
    auto audio = extract_audio(app, video.string(), "s", 0, 1);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.message(), "音声抽出に失敗しました: exit=1 detail=Invalid argument");
}

TEST_F(ExtractMediaTest, BadInputsCreateAndRunNothing) {
    fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "x";
    fs::path ran = temp() / "ran";
    qv::AppHandle app = fake_ffmpeg("touch '" + ran.string() + "'");
    const struct {
        std::string video, session, message;
    } cases[] = {
        {video.string(), "../s", "不正な session_id です: ../s"},
        {temp().string(), "s", "動画ファイルではありません: " + temp().string()},
        {"http://127.0.0.1:9/x.mp4", "s", "動画ファイルにアクセスできません: "},
        {"pipe:0", "s", "動画ファイルにアクセスできません: "},
    };
    // Only the beginning is compared, because some of the messages go on with a reason that the
    // table leaves out.
    for (const auto& c : cases) {
        auto audio = extract_audio(app, c.video, c.session, 0, 1);
        ASSERT_FALSE(audio) << c.video;
        EXPECT_EQ(audio.message().rfind(c.message, 0), 0u) << audio.message();
    }
    // The video and the session are both valid here. Looking up FFmpeg is the first step of
    // run_extraction, so its error comes before anything is created.
    auto missing = extract_audio(no_side_programs(), video.string(), "s", 0, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message().rfind("FFmpeg バイナリの検索に失敗しました: sidecar バイナリが見つかりません: ", 0), 0u);
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_FALSE(fs::exists(media_root()));
}

}  // namespace
