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

TEST_F(ProbeVideoTest, FailuresInTheirOrder) {
    qv::AppHandle app = real_side_programs();
    fs::path folder = temp() / "folder.mp4";
    fs::create_directories(folder);
    fs::path missing = temp() / "missing.mp4";
    fs::path audio_only = temp() / "audio.m4a";
    {
        // An audio-only file, made from the test video's sound.
        fs::path video = make_video("with_audio.mp4", true);
        run_real("ffmpeg", {"-v", "error", "-i", video.string(), "-vn", "-c:a", "copy", audio_only.string()});
    }
    fs::path text = temp() / "notes.mp4";
    std::ofstream(text) << "no video here";
    std::string ffprobe = (app.resource_dir / "binaries" / qv::media::sidecar_file_name("ffprobe")).string();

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
    auto failed = probe_video(app, text.string());
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.message().find(" path=" + text.string()), std::string::npos);
    EXPECT_NE(log.find("[Quorvalent] probe_video 失敗: 動画ファイルの解析に失敗しました: exit=1"), std::string::npos)
        << log;
}

TEST_F(ProbeVideoTest, MissingFfprobeIsReportedFirst) {
    auto info = probe_video(no_side_programs(), (temp() / "missing.mp4").string());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message().rfind("FFprobe バイナリの検索に失敗しました: sidecar バイナリが見つかりません: ffprobe-", 0), 0u)
        << info.message();
}

}  // namespace
