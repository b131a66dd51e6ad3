/*
 * Runs probe_video with the real ffprobe on recordings made for each test, and once with no side
 * programs at all. The tests cover the facts read from a good file, the length and sound of
 * recordings whose timestamps start late, and the order and wording of the failures. Standard
 * error is captured around most probes, both to keep the test output quiet and to check the log
 * lines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.h"
#include "media/media_commands.h"
#include "media/sidecar_lookup.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::probe_video;

class ProbeVideoTest : public qv::media::testing::MediaTest {};

TEST_F(ProbeVideoTest, ReadsARealVideo) {
    // The space in the name shows that the path reaches ffprobe as one argument.
    fs::path video = make_video("clip one.mp4", true);
    ::testing::internal::CaptureStderr();
    auto info = probe_video(real_side_programs(), video.string());
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ(info->filename, "clip one.mp4");
    EXPECT_NEAR(info->duration_sec, 2.0, 0.1);
    EXPECT_EQ(info->resolution, "160x120");
    EXPECT_EQ(info->codec, "H.264");
    EXPECT_EQ(info->file_size, fs::file_size(video));
    EXPECT_NE(log.find("[Quorvalent] probe_video: ffprobe="), std::string::npos) << log;
    EXPECT_NE(log.find(" path=" + video.string() + " size=" + std::to_string(fs::file_size(video))),
              std::string::npos);
}

// What intake judges a recording by beside the container's own duration:
// its length from its first timestamp, and whether it has sound at all.
TEST_F(ProbeVideoTest, TellsTheLengthFromTheFirstTimestampAndWhetherThereIsSound) {
    struct Case {
        const char* name;
        bool sound;
        const char* start;  // the first timestamp; null: as FFmpeg writes it
    };
    // With the first timestamp at 3600 a 3-second recording ends near 3603, so a length taken from
    // the end time alone would be far off. Several containers are tried, each of which stores its
    // timestamps in its own way.
    const Case cases[] = {
        {"with sound.mp4", true, nullptr}, {"silent.mp4", false, nullptr},   {"silent.mov", false, nullptr},
        {"silent.mkv", false, nullptr},    {"an hour late.mp4", true, "3600"}, {"an hour late.mkv", true, "3600"},
        {"an hour late.ts", true, "3600"}, {"silent, an hour late.mov", false, "3600"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options;
        if (c.sound) options = {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac"};
        // FFmpeg applies options to the next file named, so the sine input has to come before
        // these output options.
        options.insert(options.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        if (c.start) options.insert(options.end(), {"-output_ts_offset", c.start});
        fs::path video = make_recording({c.name, "testsrc=size=160x120:rate=10:duration=3", options});
        ::testing::internal::CaptureStderr();
        auto info = probe_video(real_side_programs(), video.string());
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(info) << c.name << ": " << info.message();
        // The margin covers one picture more or less, 0.1 s at 10 frames a second.
        EXPECT_NEAR(info->length_sec, 3.0, 0.15) << c.name;
        EXPECT_EQ(info->has_audio, c.sound) << c.name;
    }
}

TEST_F(ProbeVideoTest, FailuresInTheirOrder) {
    qv::AppHandle app = real_side_programs();
    fs::path folder = temp() / "folder.mp4";
    // The folder has a video's name, so only the check for a regular file can turn it away.
    fs::create_directories(folder);
    fs::path missing = temp() / "missing.mp4";
    fs::path audio_only = temp() / "audio.m4a";
    {
        // An audio-only file, made from the test video's sound.
        fs::path video = make_video("with_audio.mp4", true);
        // -vn drops the picture and the sound is copied as it is, which leaves a valid file with
        // no video stream: ffprobe succeeds and the refusal comes from what it reports.
        run_real("ffmpeg", {"-v", "error", "-i", video.string(), "-vn", "-c:a", "copy", audio_only.string()});
    }
    fs::path text = temp() / "notes.mp4";
    std::ofstream(text) << "no video here";
    std::string ffprobe = (app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe")).string();

    // Each message is the start of the one expected. The text file's stops at `detail=`, as
    // ffprobe's own words follow.
    const std::pair<std::string, std::string> cases[] = {
        {folder.string(), "動画ファイルではありません: " + folder.string()},
        {missing.string(), "動画ファイルにアクセスできません: " + qv::os_error_text(ENOENT) + " (path: " +
                               missing.string() + ", ffprobe: " + ffprobe + ")"},
        {audio_only.string(), "映像ストリームが見つかりません（音声のみのファイルです）"},
        {text.string(), "動画ファイルの解析に失敗しました: exit=1 detail="},
        // Other FFmpeg protocols cannot be reached through a path.
        {"concat:" + text.string(), "動画ファイルにアクセスできません: "},
    };
    for (const auto& [path, message] : cases) {
        ::testing::internal::CaptureStderr();
        auto info = probe_video(app, path);
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(info) << path;
        EXPECT_EQ(info.message().rfind(message, 0), 0u) << info.message();
    }

    ::testing::internal::CaptureStderr();
    // Probed again with the log kept: the caller's error must name the path, and the log must hold
    // the failure too.
    auto failed = probe_video(app, text.string());
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.message().find(" path=" + text.string()), std::string::npos);
    EXPECT_NE(log.find("[Quorvalent] probe_video 失敗: 動画ファイルの解析に失敗しました: exit=1"), std::string::npos)
        << log;
}

TEST_F(ProbeVideoTest, MissingFfprobeIsReportedFirst) {
    // Both the program and the video are missing, so the message shows which is looked for first.
    // It ends at `ffprobe-`, leaving the rest of the file name open.
    auto info = probe_video(no_side_programs(), (temp() / "missing.mp4").string());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message().rfind("FFprobe バイナリの検索に失敗しました: sidecar バイナリが見つかりません: ffprobe-", 0), 0u)
        << info.message();
}

}  // namespace
