#include "media/recording_end.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::RecordingEnd;

// Up to forty seconds of 160x120 at 10 fps with a sine.
struct Recording {
    const char* name;  // the extension picks the container
    std::string picture_filter;  // frames kept, as a screen recorder writes them
    double picture_sec;
    double sound_sec;  // 0: no sound track, as a capture without a microphone
    bool avi;
    double start_sec = 0;  // the first timestamp, as in a cut from a stream
};

struct Case {
    const char* test_name;
    Recording recording;
    double kept_share;  // of the file's bytes; 1 for the whole file
    double trim_end_sec;
    double data_end_sec;  // about; -1 for nothing read
    bool ends_early;
};

const std::string kStillTail = "select='lt(t\\,13)'";
const std::string kGaps = "select='isnan(prev_selected_t)+gte(t-prev_selected_t\\,3)'";
const std::string kLateStart = "select='gte(t\\,3)'";

const Recording kFaststart{"index first.mp4", "", 20, 20, false};
const Recording kIndexLast{"index last.mp4", "", 20, 20, false};
const Recording kMov{"recording.mov", "", 20, 20, false};
const Recording kMkv{"recording.mkv", "", 20, 20, false};
const Recording kAvi{"recording.avi", "", 20, 20, true};
const Recording kSilentFaststart{"index first, silent.mp4", "", 20, 0, false};
const Recording kSilentMov{"silent.mov", "", 20, 0, false};
const Recording kSilentMkv{"silent.mkv", "", 20, 0, false};
const Recording kLateMp4{"an hour late.mp4", "", 20, 20, false, 3600};
const Recording kLateMkv{"an hour late.mkv", "", 20, 20, false, 3600};

const Case kCases[] = {
    {"FaststartCutAtTenth", kFaststart, 0.1, 20, 1.8, true},
    {"FaststartCutAtSixTenths", kFaststart, 0.6, 20, 11.7, true},
    {"IndexLastCutAtTenth", kIndexLast, 0.1, 20, -1, true},
    {"IndexLastCutAtSixTenths", kIndexLast, 0.6, 20, -1, true},
    {"MovCutAtTenth", kMov, 0.1, 20, -1, true},
    {"MovCutAtSixTenths", kMov, 0.6, 20, -1, true},
    // The read of the last ten seconds seeks past all there is.
    {"FaststartOfFortySecondsCutAtSixTenths", {"index first, 40 s.mp4", "", 40, 40, false}, 0.6, 40, 23.5, true},
    {"MkvCutAtTenth", kMkv, 0.1, 20, 1.8, true},
    {"MkvCutAtSixTenths", kMkv, 0.6, 20, 11.7, true},
    {"AviCutAtTenth", kAvi, 0.1, 20, 1.8, true},
    {"AviCutAtSixTenths", kAvi, 0.6, 20, 11.7, true},
    // A range inside what a cut file still holds is all there.
    {"MkvCutAtSixTenthsTrimmedBefore", kMkv, 0.6, 5, 5, false},
    {"AviCutAtSixTenthsTrimmedBefore", kAvi, 0.6, 5, 5, false},
    {"WholeFaststart", kFaststart, 1, 20, 20, false},
    {"WholeMkv", kMkv, 1, 20, 20, false},
    {"WholeAvi", kAvi, 1, 20, 20, false},
    {"StillTailOfSevenSeconds", {"still tail.mp4", kStillTail, 20, 20, false}, 1, 20, 20, false},
    {"ThreeSecondGaps", {"gaps.mp4", kGaps, 20, 20, false}, 1, 20, 20, false},
    {"PictureStartingLate", {"late picture.mp4", kLateStart, 20, 20, false}, 1, 20, 20, false},
    {"SoundLongerThanPicture", {"long sound.mp4", "", 19, 20, false}, 1, 20, 20, false},
    {"TwoSeconds", {"two seconds.mp4", "", 2, 2, false}, 1, 2, 2, false},
    // Without sound only the picture's data tells where a cut falls.
    {"SilentFaststartCutAtSixTenths", kSilentFaststart, 0.6, 20, 11.7, true},
    {"SilentMovCutAtSixTenths", kSilentMov, 0.6, 20, -1, true},
    {"SilentMkvCutAtSixTenths", kSilentMkv, 0.6, 20, 11.7, true},
    {"WholeSilentFaststart", kSilentFaststart, 1, 20, 20, false},
    {"WholeSilentMov", kSilentMov, 1, 20, 20, false},
    {"WholeSilentMkv", kSilentMkv, 1, 20, 20, false},
    // Times count from the first timestamp, however late it comes.
    {"WholeLateMp4", kLateMp4, 1, 20, 20, false},
    {"WholeLateMkv", kLateMkv, 1, 20, 20, false},
    {"LateMkvCutAtSixTenths", kLateMkv, 0.6, 20, 11.7, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.test_name; }

class RecordingEndTest : public qv::media::testing::MediaTest, public ::testing::WithParamInterface<Case> {
protected:
    fs::path make(const Recording& r) {
        std::string picture = "testsrc2=size=160x120:rate=10:duration=" + std::to_string(r.picture_sec);
        if (!r.picture_filter.empty()) picture += "," + r.picture_filter;
        std::vector<std::string> options;
        if (r.sound_sec > 0) {
            options = {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(r.sound_sec)};
            options.insert(options.end(), {"-c:a", r.avi ? "libmp3lame" : "aac"});
        }
        options.insert(options.end(), {"-fps_mode", "vfr"});
        if (r.avi) {
            options.insert(options.end(), {"-c:v", "mpeg4"});
        } else {
            options.insert(options.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
        }
        if (r.start_sec > 0) options.insert(options.end(), {"-output_ts_offset", std::to_string(r.start_sec)});
        if (std::string_view(r.name).starts_with("index first")) options.insert(options.end(), {"-movflags", "+faststart"});
        return make_recording({r.name, picture, options});
    }
};

TEST_P(RecordingEndTest, TellsWhatCouldBeReadAtTheTrimEnd) {
    const Case& c = GetParam();
    const fs::path file = make(c.recording);
    if (c.kept_share < 1) fs::resize_file(file, static_cast<std::uintmax_t>(fs::file_size(file) * c.kept_share));

    const qv::Result<RecordingEnd> end = qv::media::read_recording_end(real_side_programs(), file.string(), 0, c.trim_end_sec);
    ASSERT_TRUE(end) << end.message();
    // Cut files as far as their bytes go, whatever part of them the read of
    // the range's tail seeks into; whole ones to the trim end.
    EXPECT_NEAR(end->data_end_sec.value_or(-1), c.data_end_sec, 1.2);
    EXPECT_EQ(end->ends_early, c.ends_early);
    // A file FFprobe cannot open tells nothing else.
    if (end->index_end_sec > 0) {
        EXPECT_EQ(end->has_audio, c.recording.sound_sec > 0);
    }
    if (c.kept_share == 1) {
        EXPECT_NEAR(end->index_end_sec, std::max(c.recording.picture_sec, c.recording.sound_sec), 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordingEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.test_name); });

TEST(RecordingEndReport, NamesTheDemuxersWordsForDataEndingEarly) {
    struct Row {
        const char* text;
        bool early;
    };
    const Row rows[] = {
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55] stream 1, offset 0x5b504: partial file\n", true},
        {"[matroska,webm @ 0x55] File ended prematurely\n", true},
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x56] moov atom not found\n", true},
        {"[NULL @ 0x55] Invalid NAL unit size (2262 > 299).\n", false},
        {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(qv::media::reports_data_ending_early(row.text), row.early) << row.text;
}

TEST(RecordingEndJson, WritesNothingReadAsNull) {
    nlohmann::ordered_json j = RecordingEnd{std::nullopt, 20, true, true};
    EXPECT_EQ(j.dump(), R"({"data_end_sec":null,"index_end_sec":20.0,"has_audio":true,"ends_early":true})");
}

}  // namespace
