/*
 * Checks the path from FFprobe's JSON text to the finished record: each table row is parsed,
 * turned into a VideoInfo and compared with what the row expects. One table covers the basic
 * fields and the error texts, a second the length and the sound flag, which the first leaves
 * unchecked. Shorter tests cover the position in parse errors, the JSON written for the page and
 * the upper-casing of codec names.
 */
#include "media/video_info.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::media::parse_ffprobe_output;
using qv::media::VideoInfo;

// One row of the table: a label for failure messages, FFprobe's output as text, and the outcome.
struct ProbeCase {
    const char* name;
    const char* json;
    // Either the expected record or the start of the expected error.
    VideoInfo expected;
    // Null marks a row that must succeed; otherwise the loop ignores `expected`, which is why the
    // failing rows leave it as {}.
    const char* error;
};

// Runs both steps as one. The default path shows up in a record only when the format section has
// no filename, so "input.mp4" in a row means the fallback was taken.
qv::Result<VideoInfo> read(const char* json, const std::string& path = "/videos/input.mp4") {
    auto output = parse_ffprobe_output(json);
    // The prefix tells the two steps apart: a row expecting "unreadable: " must fail in the
    // parser, one expecting a bare message must parse and then fail in video_info_from.
    if (!output) return qv::make_error("unreadable: " + output.message());
    return qv::media::video_info_from(*output, path);
}

TEST(VideoInfoFromFfprobe, CannedOutputs) {
    // Rows worth tracing: of two video streams the first counts, so 640x480 wins over 1x1.
    // "+1.5e1" reads as 15, while " 12" gives 0 because white space is not skipped. The size
    // 18446744073709551615 is the largest that fits in 64 bits, and one more gives 0. A rotation
    // of -90 turns 640x360 into 360x640, and 180 leaves it alone. Repeated keys are refused for
    // fields the reader uses, such as width, and let through for others, such as tags.
    const ProbeCase cases[] = {
        {"typical",
         R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1920,"height":1080}],
             "format":{"filename":"/v/demo.mp4","duration":"12.345000","size":"1048576"}})",
         {"demo.mp4", 12.345, "1920x1080", "H.264", 1048576}, nullptr},
        {"audio first, then two videos",
         R"({"streams":[{"codec_type":"audio","codec_name":"aac"},
                        {"codec_type":"video","codec_name":"hevc","width":640,"height":480},
                        {"codec_type":"video","codec_name":"vp9","width":1,"height":1}],
             "format":{"filename":"C:\\Videos\\demo.mp4","duration":"N/A","size":"-5"}})",
         {"demo.mp4", 0, "640x480", "H.265", 0}, nullptr},
        {"missing values",
         R"({"streams":[{"codec_type":"video","width":1920,"height":null}],"format":{}})",
         {"input.mp4", 0, "1920x0", "UNKNOWN", 0}, nullptr},
        {"codec names outside the table",
         R"({"streams":[{"codec_type":"video","codec_name":"prores"}],"format":{"filename":"C:/a/b.mov"}})",
         {"b.mov", 0, "0x0", "PRORES", 0}, nullptr},
        {"table match is case-sensitive",
         R"({"streams":[{"codec_type":"video","codec_name":"H264"}],"format":{"filename":"plain"}})",
         {"plain", 0, "0x0", "H264", 0}, nullptr},
        {"numbers with signs and exponents",
         R"({"streams":[{"codec_type":"video","codec_name":"mpeg4"}],
             "format":{"duration":"+1.5e1","size":"+18446744073709551615"}})",
         {"input.mp4", 15, "0x0", "MPEG-4", 18446744073709551615ull}, nullptr},
        {"unreadable numbers become 0",
         R"({"streams":[{"codec_type":"video","codec_name":"av1"}],
             "format":{"duration":" 12","size":"18446744073709551616"}})",
         {"input.mp4", 0, "0x0", "AV1", 0}, nullptr},
        {"display matrix turned a quarter",
         R"({"streams":[{"codec_type":"video","codec_name":"h264","width":640,"height":360,
                         "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]}],"format":{}})",
         {"input.mp4", 0, "360x640", "H.264", 0}, nullptr},
        {"display matrix turned half way keeps the size",
         R"({"streams":[{"codec_type":"video","width":640,"height":360,
                         "side_data_list":[{"rotation":180}]}],"format":{}})",
         {"input.mp4", 0, "640x360", "UNKNOWN", 0}, nullptr},
        {"older rotate tag, and an unreadable one",
         R"({"streams":[{"codec_type":"video","width":640,"height":360,"tags":{"rotate":"270"}},
                        {"codec_type":"video","width":1,"height":2,"tags":{"rotate":"x"}}],"format":{}})",
         {"input.mp4", 0, "360x640", "UNKNOWN", 0}, nullptr},
        {"trailing white space", "{\"streams\":[{\"codec_type\":\"video\"}],\"format\":{}}\n \n",
         {"input.mp4", 0, "0x0", "UNKNOWN", 0}, nullptr},
        {"unlisted keys may repeat",
         R"({"streams":[{"codec_type":"video","tags":{},"tags":{}}],"format":{"tags":{"a":1,"a":2}}})",
         {"input.mp4", 0, "0x0", "UNKNOWN", 0}, nullptr},
        {"no format section", R"({"streams":[{"codec_type":"video"}]})", {},
         "動画フォーマット情報を取得できませんでした"},
        {"audio only", R"({"streams":[{"codec_type":"audio"}],"format":{}})", {},
         "映像ストリームが見つかりません（音声のみのファイルです）"},
        {"no streams", R"({"format":{}})", {}, "映像ストリームが見つかりません（音声のみのファイルです）"},
        {"codec type is exact", R"({"streams":[{"codec_type":"Video"}],"format":{}})", {},
         "映像ストリームが見つかりません（音声のみのファイルです）"},
        {"width as a string", R"({"streams":[{"codec_type":"video","width":"1920"}],"format":{}})", {},
         "unreadable: invalid type: string, expected u32 at streams[0].width"},
        {"negative height", R"({"streams":[{"codec_type":"video","height":-1}],"format":{}})", {},
         "unreadable: invalid value: integer -1, expected u32 at streams[0].height"},
        {"width beyond 32 bits", R"({"streams":[{"codec_type":"video","width":4294967296}],"format":{}})", {},
         "unreadable: invalid value: integer 4294967296, expected u32 at streams[0].width"},
        {"duration as a number", R"({"streams":[],"format":{"duration":12.5}})", {},
         "unreadable: invalid type: number, expected a string at format.duration"},
        {"duplicate width", R"({"streams":[{"codec_type":"video","width":1,"width":2}],"format":{}})", {},
         "unreadable: duplicate field `width` in streams[0]"},
        {"duplicate format", R"({"format":{},"format":{}})", {}, "unreadable: duplicate field `format`"},
        {"streams not a list", R"({"streams":{},"format":{}})", {},
         "unreadable: invalid type: object, expected a list of streams at streams"},
        {"text after the value", R"({"format":{}} x)", {}, "unreadable: [json.exception.parse_error"},
        {"not JSON", "Invalid data found", {}, "unreadable: [json.exception.parse_error"},
    };
    for (const ProbeCase& c : cases) {
        auto info = read(c.json);
        if (c.error) {
            // An ASSERT leaves the whole test, so rows after a failing one are not run; the EXPECT
            // checks let the loop go on. The row's name goes into the message because the rows
            // share these lines.
            ASSERT_FALSE(info) << c.name;
            // rfind with position 0 matches only at the very start, so this is a prefix test. The
            // JSON library's own messages go on after the part given in the table, and their
            // wording is not pinned here.
            EXPECT_EQ(info.message().rfind(c.error, 0), 0u) << c.name << ": " << info.message();
            continue;
        }
        ASSERT_TRUE(info) << c.name << ": " << info.message();
        EXPECT_EQ(info->filename, c.expected.filename) << c.name;
        // Allows a few units in the last place, so 12.345 need not match bit for bit.
        EXPECT_DOUBLE_EQ(info->duration_sec, c.expected.duration_sec) << c.name;
        EXPECT_EQ(info->resolution, c.expected.resolution) << c.name;
        EXPECT_EQ(info->codec, c.expected.codec) << c.name;
        EXPECT_EQ(info->file_size, c.expected.file_size) << c.name;
    }
}

// A recording cut from a stream starts late; MP4 and Matroska count their
// duration from zero and MPEG-TS from the first timestamp, and the length
// is the same either way. Stream times only tell where the recording
// ends: ones that do not read are passed over, never an error.
TEST(VideoInfoFromFfprobe, TheLengthRunsFromTheFirstTimestampAndTheSoundTrackIsSeen) {
    // `length_sec` is the expected result of recording_length, `has_audio` whether an audio stream
    // is listed anywhere.
    struct Case {
        const char* name;
        const char* json;
        double length_sec;
        bool has_audio;
    };
    // In the MP4 row the streams end at 3616 and 3615.999229; the later one equals the duration,
    // so the start is taken off and 16.023991 remains. In the first MPEG-TS row the duration,
    // 16.023222, is below the start and is returned before the streams are looked at. The one
    // starting at 1.4 does reach the comparison. "1:x:16" has no readable minutes, so no end is
    // known and 3616 stays. Without a duration the 0 stands, since it is not above the start of 5.
    const Case cases[] = {
        {"MP4 starting at an hour",
         R"({"streams":[{"codec_type":"video","start_time":"3600.000000","duration":"16.000000"},
                        {"codec_type":"audio","start_time":"3599.976009","duration":"16.023220"}],
             "format":{"start_time":"3599.976009","duration":"3616.000000"}})",
         3616 - 3599.976009, true},
        {"Matroska starting at an hour, with its ends as tags",
         R"({"streams":[{"codec_type":"video","start_time":"3600.000000","tags":{"DURATION":"01:00:16.000000000"}}],
             "format":{"start_time":"3600.000000","duration":"3616.000000"}})",
         16, false},
        {"MPEG-TS starting at an hour",
         R"({"streams":[{"codec_type":"video","start_time":"3601.400000","duration":"16.000000"},
                        {"codec_type":"audio","start_time":"3601.376778","duration":"15.905667"}],
             "format":{"start_time":"3601.376778","duration":"16.023222"}})",
         16.023222, true},
        {"MPEG-TS at its usual start",
         R"({"streams":[{"codec_type":"video","start_time":"1.400000","duration":"16.000000"}],
             "format":{"start_time":"1.400000","duration":"16.000000"}})",
         16, false},
        {"starting at zero",
         R"({"streams":[{"codec_type":"video","start_time":"0.000000","duration":"12.5"},{"codec_type":"audio"}],
             "format":{"start_time":"0.000000","duration":"12.500000"}})",
         12.5, true},
        {"a late start without stream times",
         R"({"streams":[{"codec_type":"video"}],"format":{"start_time":"3600.0","duration":"3616.0"}})", 3616, false},
        {"stream times that do not read",
         R"({"streams":[{"codec_type":"video","start_time":3600,"duration":null,"tags":{"DURATION":"1:x:16"}}],
             "format":{"start_time":"3600.0","duration":"3616.0"}})",
         3616, false},
        {"no duration", R"({"streams":[{"codec_type":"video"}],"format":{"start_time":"5"}})", 0, false},
    };
    for (const Case& c : cases) {
        auto info = read(c.json);
        ASSERT_TRUE(info) << c.name << ": " << info.message();
        // The tolerance is one microsecond, the last digit of the six-decimal times in the rows.
        EXPECT_NEAR(info->length_sec, c.length_sec, 1e-6) << c.name;
        EXPECT_EQ(info->has_audio, c.has_audio) << c.name;
    }
}

// The stray comma sits on the second line of the text. The column is left open, so the test
// depends on the line number and on the form of the library's message, not on how it counts
// columns.
TEST(VideoInfoFromFfprobe, ParseErrorNamesLineAndColumn) {
    auto output = parse_ffprobe_output("{\n  \"format\": {,}\n}");
    ASSERT_FALSE(output);
    EXPECT_NE(output.message().find("line 2, column"), std::string::npos) << output.message();
}

TEST(VideoInfoJson, KeysInOrderAndInfiniteDurationAsNull) {
    nlohmann::ordered_json j;
    // Compares the whole dumped text, so a key that is renamed, added or moved fails here.
    to_json(j, VideoInfo{"a.mp4", 1.5, "2x3", "H.264", 7, 1.25, true});
    EXPECT_EQ(j.dump(), R"({"filename":"a.mp4","duration_sec":1.5,"resolution":"2x3","codec":"H.264","file_size":7,)"
                        R"("length_sec":1.25,"has_audio":true})");
    // Reuses `j` on purpose or not, it works because to_json starts from a new object. The two
    // last members are left to their defaults.
    to_json(j, VideoInfo{"a.mp4", qv::media::parse_duration_text("inf"), "0x0", "AV1", 0});
    // Looks at the stored value, not the dumped text: a double holding infinity would not count as
    // null here.
    EXPECT_TRUE(j["duration_sec"].is_null());
    // NaN is read in any letter case and handed on as a number, not turned into 0, so callers have
    // to test for it themselves.
    EXPECT_TRUE(std::isnan(qv::media::parse_duration_text("NaN")));
}

TEST(CodecDisplayName, UpperCasesByUnicodeRules) {
    // One letter becomes two, which a character-by-character mapping could not do. The name is not
    // in the table, so it reaches to_upper_unicode.
    EXPECT_EQ(qv::media::codec_display_name("straße"), "STRASSE");
    // A name in the table gets its fixed spelling with the dot; upper-casing alone would give
    // "H265".
    EXPECT_EQ(qv::media::codec_display_name("h265"), "H.265");
}

}  // namespace
