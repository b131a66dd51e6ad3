/*
 * Tests the life of an analysis run's two extracted files: how they are made, removed, and cleaned
 * up after a failure or a cancel. Most tests replace FFmpeg with a small shell script, so that
 * failures and timing can be arranged exactly. The last one uses the real programs to generate
 * recordings and measure the light video made from them. The tests work under the fixture's
 * media_root(), where each session has a folder named after its id.
 */
#include "media/analysis_media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "media/media_commands.h"
#include "media/process_run.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

class AnalysisMediaTest : public testing::MediaTest {
protected:
    // The input has to be a file on disk, but its content does not matter, since the fake FFmpeg
    // never opens it.
    fs::path video() {
        fs::path file = temp() / "in.mp4";
        std::ofstream(file) << "not read by the fake";
        return file;
    }
};

TEST_F(AnalysisMediaTest, RemovesTheAudioAndTheLightVideoAndNothingElse) {
    const fs::path session = media_root() / "session_1";
    fs::create_directories(session / "screenshots");
    // Two files that must go and two that must stay, one of them in a subfolder.
    for (const fs::path& file : {session / kAudioFile, session / kLightVideoFile, session / "screenshots" / "img_1.png",
                                 session / "notes.txt"}) {
        std::ofstream(file) << "x";
    }
    ASSERT_TRUE(remove_analysis_media("session_1"));
    EXPECT_FALSE(fs::exists(session / kAudioFile));
    EXPECT_FALSE(fs::exists(session / kLightVideoFile));
    EXPECT_TRUE(fs::exists(session / "screenshots" / "img_1.png"));
    EXPECT_TRUE(fs::exists(session / "notes.txt"));
    // A second call, and a call for a run that extracted nothing, have nothing to do.
    EXPECT_TRUE(remove_analysis_media("session_1"));
    EXPECT_TRUE(remove_analysis_media("session_2"));
    EXPECT_FALSE(fs::exists(media_root() / "session_2"));
}

// These ids would name a place other than a folder directly inside the media folder. Each has to
// be refused with a message that repeats the id.
TEST_F(AnalysisMediaTest, RefusesAnIdThatLeavesTheMediaFolder) {
    fs::create_directories(media_root());
    // A bait one level up, under the very name the removal looks for: joined to the media folder,
    // the id ".." would lead to this file.
    std::ofstream(media_root().parent_path() / kAudioFile) << "outside";
    for (const char* id : {"..", "../Quorvalent", "a/b"}) {
        Status removed = remove_analysis_media(id);
        ASSERT_FALSE(removed) << id;
        EXPECT_EQ(removed.message(), std::string("不正な session_id です: ") + id);
    }
    EXPECT_TRUE(fs::exists(media_root().parent_path() / kAudioFile));
}

// The fake FFmpeg writes a little into its output (the last argument) and then does `then`.
std::string writes_then(const std::string& then) {
    // The empty loop runs through the arguments and leaves the last one in the shell variable,
    // which is the output path. The file then holds "partial" and a line feed, eight bytes.
    return "for last; do :; done; echo partial > \"$last\"; " + then;
}

TEST_F(AnalysisMediaTest, AnExtractionThatFailsLeavesNoOutput) {
    const fs::path input = video();
    // In the first two cases FFmpeg itself reports failure. In the third it exits with 0, so
    // extract_audio has to reject the eight-byte file on its own account.
    const struct {
        const char* name;
        std::string script;
        bool audio;
        const char* output;
    } cases[] = {
        {"light video, FFmpeg fails", writes_then("exit 1"), false, kLightVideoFile},
        {"audio, FFmpeg fails", writes_then("exit 1"), true, kAudioFile},
        {"audio too small to hold sound", writes_then("exit 0"), true, kAudioFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppHandle app = fake_ffmpeg(c.script);
        Result<std::string> made = c.audio ? extract_audio(app, input.string(), "s", 0, 1)
                                           : create_light_video(app, input.string(), "s", 0, 1);
        EXPECT_FALSE(made);
        EXPECT_FALSE(fs::exists(media_root() / "s" / c.output));
    }
    // A light video that FFmpeg finished stays for the run.
    ASSERT_TRUE(create_light_video(fake_ffmpeg(writes_then("exit 0")), input.string(), "s", 0, 1));
    EXPECT_TRUE(fs::exists(media_root() / "s" / kLightVideoFile));
}

TEST_F(AnalysisMediaTest, ACancelledLightVideoLeavesNoPartialFile) {
    const fs::path input = video();
    const fs::path output = media_root() / "s" / kLightVideoFile;
    // With exec, sleep takes over the shell's process, so ending that process leaves no sleeping
    // child behind.
    AppHandle app = fake_ffmpeg(writes_then("exec sleep 60"));
    std::future<Result<std::string>> made = std::async(std::launch::async, [&] {
        // The stamp is taken before the extraction starts, and the cancel comes only after the
        // scratch file has appeared, so this run is one that began before the cancel.
        AnalysisStampScope scope(current_analysis_stamp());
        return create_light_video(app, input.string(), "s", 0, 1);
    });
    // FFmpeg writes into the run's scratch folder first.
    ASSERT_TRUE(testing::wait_until(
        [&] { return !testing::scratch_files(media_root(), "extraction_", kLightVideoFile).empty(); }));
    cancel_analysis_runs();
    // The fake sleeps for 60 seconds, so a result within 30 shows that the cancel ended it and
    // that it did not simply finish.
    ASSERT_EQ(made.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "FFmpeg outlived the cancel";
    EXPECT_FALSE(made.get());
    EXPECT_FALSE(fs::exists(output));
    // The scratch copy has to go too, not just the final file.
    EXPECT_TRUE(testing::scratch_files(media_root(), "extraction_", kLightVideoFile).empty());
}

// The run reads the light video's probed length to tell a recording cut
// short from a whole one, so that length must be what the video covers.
TEST_F(AnalysisMediaTest, TheLightVideoProbesAtTheLengthOfTheRangeItCovers) {
    AppHandle app = real_side_programs();
    const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // Returns the arguments for a sine tone of the given length and for both encoders. The extra
    // options go after the video encoder's and before the audio encoder's.
    auto with_sound = [&](double seconds, std::vector<std::string> more) {
        std::vector<std::string> options{"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)};
        options.insert(options.end(), h264.begin(), h264.end());
        options.insert(options.end(), more.begin(), more.end());
        options.insert(options.end(), {"-c:a", "aac"});
        return options;
    };
    const fs::path whole = make_recording({"whole.mp4", "testsrc=size=160x120:rate=10:duration=6", with_sound(6, {})});
    // The picture starts two seconds after the sound, and nothing fills the gap.
    const fs::path late = make_recording({"late.mp4", "testsrc=size=160x120:rate=10:duration=4",
                                          with_sound(6, {"-vf", "setpts=PTS+2/TB", "-fps_mode", "passthrough"})});
    // Confirms that the recording really has the late start; otherwise the case below would prove
    // nothing.
    ASSERT_EQ(run_real("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=start_time",
                                   "-of", "csv=p=0", late.string()}),
              "2.000000\n");
    // The header up front, then only the first half of the data: the header still claims all 20 seconds.
    const fs::path cut = make_recording(
        {"cut.mp4", "testsrc=size=160x120:rate=10:duration=20", with_sound(20, {"-movflags", "+faststart"})});
    // Halving works only because faststart moved the index to the front. At the end of the file it
    // would be cut off, and the recording could not be opened.
    fs::resize_file(cut, fs::file_size(cut) / 2);
    Result<VideoInfo> cut_probe = probe_video(app, cut.string());
    ASSERT_TRUE(cut_probe) << cut_probe.message();
    EXPECT_NEAR(cut_probe->duration_sec, 20, 0.1);

    // The trimmed case covers seconds 1 to 5, so about 4. The late picture has to probe at the
    // full 6, not at its own 4. Half of the 20-second file holds roughly 10 seconds, with wide
    // limits because bytes and seconds do not run in step.
    const struct {
        const char* name;
        fs::path video;
        double start, end, low, high;
    } cases[] = {
        {"a whole recording, trimmed", whole, 1, 5, 3.8, 4.2},
        {"a picture that starts late", late, 0, 6, 5.8, 6.2},
        {"a recording cut in half", cut, 0, 20, 5, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> light = create_light_video(app, c.video.string(), "s", c.start, c.end);
        ASSERT_TRUE(light) << light.message();
        Result<VideoInfo> probed = probe_video(app, *light);
        ASSERT_TRUE(probed) << probed.message();
        // The lower limit catches a light video that lost part of its range, the upper one a
        // length taken over from the source, such as the 20 seconds the cut file claims.
        EXPECT_GE(probed->duration_sec, c.low);
        EXPECT_LE(probed->duration_sec, c.high);
    }
}

}  // namespace
}  // namespace qv::media
