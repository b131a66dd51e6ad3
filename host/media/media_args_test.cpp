/*
 * Pins the command builders and the number formatting they rely on by comparing results with
 * literal values. No side program runs, so the paths need not exist. Whole lists are compared
 * because FFmpeg applies options to the next file named, which makes a moved option a different
 * command.
 */
#include "media/media_args.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/time_text.h"

namespace {

using qv::media::Args;

// The very large and very small values would show an exponent in many default formats; here they
// must come out as plain digits.
TEST(FormatSeconds, ShortestPlainDecimal) {
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.5"},   {3.0, "3"},     {0.1, "0.1"},     {0.0, "0"},
        {-1.5, "-1.5"},   {0.45, "0.45"}, {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"}, {1.0 / 3.0, "0.3333333333333333"}, {1234.25, "1234.25"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(qv::media::format_seconds(value), text) << value;
}

TEST(MediaArgs, ExactCommandLines) {
    const std::string in = "file:/videos/in.mp4";
    EXPECT_EQ(qv::media::probe_args(in),
              (Args{"-v", "error", "-print_format", "json", "-show_format", "-show_streams", in}));
    EXPECT_EQ(qv::media::audio_args(in, 3.0, 12.5, "/s/audio.mp3"),
              (Args{"-y", "-i", in, "-ss", "3", "-to", "12.5", "-vn", "-acodec", "libmp3lame", "-q:a", "4", "-f",
                    "mp3", "/s/audio.mp3"}));
    // A negative start falls back to the reference command, recognisable by scale standing before
    // fps.
    EXPECT_EQ(qv::media::light_video_args(in, -1, 60, "/s/light_video.mp4"),
              (Args{"-y", "-i", in, "-ss", "-1", "-to", "60", "-vf", "scale=-2:720,fps=10", "-c:v", "mpeg4", "-q:v",
                    "3", "-an", "/s/light_video.mp4"}));
    // Half a second less the one-second margin is negative and clamps to 0, so there is no input
    // seek, yet fps still comes first.
    EXPECT_EQ(qv::media::light_video_args(in, 0.5, 60, "/s/light_video.mp4"),
              (Args{"-y", "-i", in, "-ss", "0.5", "-to", "60", "-vf", "fps=10,scale=-2:720", "-c:v", "mpeg4", "-q:v",
                    "3", "-an", "/s/light_video.mp4"}));
    // 125.37 less 1 is 124.37, rounded down to 124.3 on the grid. The output times are what
    // remains: 125.37 - 124.3 = 1.07 and 300 - 124.3 = 175.7.
    EXPECT_EQ(qv::media::light_video_args(in, 125.37, 300, "/s/light_video.mp4"),
              (Args{"-y", "-noaccurate_seek", "-ss", "124.300000", "-i", in, "-ss", "1.070000", "-to", "175.700000",
                    "-vf", "fps=10,scale=-2:720", "-c:v", "mpeg4", "-q:v", "3", "-an", "/s/light_video.mp4"}));
    // Same times as above, but the upper-case extension must also be recognised as AVI: no seek,
    // and the times stay unshifted.
    EXPECT_EQ(qv::media::light_video_args("file:/videos/in.AVI", 125.37, 300, "/s/light_video.mp4"),
              (Args{"-y", "-i", "file:/videos/in.AVI", "-ss", "125.37", "-to", "300", "-vf", "fps=10,scale=-2:720",
                    "-c:v", "mpeg4", "-q:v", "3", "-an", "/s/light_video.mp4"}));
    // The thread option appears twice, once for the decoder before "-i" and once for the encoder
    // before the output.
    EXPECT_EQ(qv::media::screenshot_args(8.5, in, "/s/screenshots/img_0001.png"),
              (Args{"-y", "-ss", "8.5", "-threads", "1", "-i", in, "-vframes", "1", "-vf", "scale='min(1920,iw)':-1",
                    "-threads", "1", "/s/screenshots/img_0001.png"}));
    EXPECT_EQ(qv::media::frame_probe_args(0.45, in, "/q/sf_0_3.png"),
              (Args{"-y", "-ss", "0.45", "-threads", "1", "-i", in, "-vframes", "1", "-vf", "scale=320:-1", "-threads", "1",
                    "/q/sf_0_3.png"}));
    // The call takes the offset first and the filter text the size first, so 10, 20, 640, 360
    // becomes 640:360:10:20.
    EXPECT_EQ(qv::media::crop_args("/s/screenshots/img_0003.png", 10, 20, 640, 360, "/s/screenshots/new.png"),
              (Args{"-y", "-threads", "1", "-i", "/s/screenshots/img_0003.png", "-vf", "crop=640:360:10:20",
                    "-threads", "1", "/s/screenshots/new.png"}));
    EXPECT_EQ(qv::media::copy_image_args("file:/pics/a.webp", "/s/screenshots/manual_1.png"),
              (Args{"-y", "-threads", "1", "-i", "file:/pics/a.webp", "-vframes", "1", "-threads", "1",
                    "/s/screenshots/manual_1.png"}));
}

TEST(MediaArgs, CropFilterOrderIsSizeThenOffset) {
    // Zero sizes pass through unchanged; the function only formats.
    EXPECT_EQ(qv::media::crop_filter(0, 0, 0, 0), "crop=0:0:0:0");
    // The largest 32-bit value would print as -1 if it went through a signed int.
    EXPECT_EQ(qv::media::crop_filter(4294967295u, 1, 2, 3), "crop=2:3:4294967295:1");
}

}  // namespace
