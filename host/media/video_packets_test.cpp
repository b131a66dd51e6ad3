/*
 * Asks recording_keyframes for two ranges of one freshly encoded recording and checks that the
 * second call runs FFprobe again only when it has to. The FFprobe path it passes is a script that
 * logs a line for each run before handing over to the real program, so the log's length is the
 * number of listings. Between the calls the file may stay as it is, get a new modification time or
 * be replaced. Both answers are compared with a separate listing that bypasses the script and so
 * does not count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "media/test_support.h"
#include "media/video_packets.h"

namespace fs = std::filesystem;

namespace {

using qv::media::FrameClock;
using qv::media::recording_keyframes;
using qv::media::testing::lines_of;

// A keyframe every `frames` frames, and no others.
std::vector<std::string> encoded_with_keyframes_every(const char* frames) {
    // "-g" sets the longest gap between keyframes and "-sc_threshold 0" stops x264 from adding
    // more at scene changes, so the spacing is exact: at 30 frames a second, "30" gives one
    // keyframe a second and "15" gives two.
    return {"-c:v", "libx264", "-bf", "3", "-g", frames, "-sc_threshold", "0", "-pix_fmt", "yuv420p"};
}
// Six seconds at 30 frames a second.
const char* const kSixSeconds = "testsrc2=size=160x120:rate=30:duration=6";

// What becomes of the recording after the first user listed it.
enum class AfterFirstListing { none, touched, replaced };

struct SecondUser {
    const char* what;
    AfterFirstListing change;
    std::int64_t from_us;
    std::int64_t to_us;
    // 1 means the kept listing answered the second user, 2 that the file was listed again.
    std::size_t listings;  // FFprobe runs for both users
};

void PrintTo(const SecondUser& user, std::ostream* out) { *out << user.what; }

class RecordingKeyframesTest : public qv::media::testing::MediaTest,
                               public ::testing::WithParamInterface<SecondUser> {
protected:
    // FFprobe that notes each of its runs.
    fs::path counting_ffprobe() {
        const fs::path script = temp() / "ffprobe";
        // The line is written before exec, because exec replaces the shell and nothing after it
        // would run.
        write_script(script, "echo run >> '" + runs().string() + "'\nexec ffprobe \"$@\"\n");
        return script;
    }
    fs::path runs() const { return temp() / "ffprobe-runs"; }

    // The keyframes one FFprobe run of its own lists over the range.
    std::vector<std::int64_t> listed_alone(const fs::path& recording, std::int64_t from_us, std::int64_t to_us) {
        // Calls the real ffprobe by name, not the counting script, so these runs stay out of the
        // log.
        const auto packets = qv::media::read_packets(
            run_real("ffprobe", qv::media::recording_packets_args(recording.string(), from_us, to_us)));
        std::vector<std::int64_t> keyframes;
        for (std::size_t i = 0; i < packets->times_us.size(); ++i) {
            if (packets->keyframes[i]) keyframes.push_back(packets->times_us[i]);
        }
        // Packets come in stored order, while recording_keyframes answers in time order.
        std::sort(keyframes.begin(), keyframes.end());
        return keyframes;
    }
};

TEST_P(RecordingKeyframesTest, ASecondUserOfTheSameFileIsAnsweredFromTheFirstListing) {
    const SecondUser& second = GetParam();
    const fs::path recording = make_recording({"recording.mp4", kSixSeconds, encoded_with_keyframes_every("30")});
    const fs::path ffprobe = counting_ffprobe();
    const FrameClock clock{};

    const std::vector<std::int64_t> first = recording_keyframes(ffprobe, recording.string(), clock, 0, 4'000'000);
    EXPECT_EQ(first, listed_alone(recording, 0, 4'000'000));
    if (second.change == AfterFirstListing::touched) {
        // The content stays the same here; the new modification time alone must make the kept
        // listing void.
        fs::last_write_time(recording, fs::last_write_time(recording) + std::chrono::seconds(1));
    } else if (second.change == AfterFirstListing::replaced) {
        // Keyframes twice a second: a stale listing would answer otherwise.
        fs::rename(make_recording({"other.mp4", kSixSeconds, encoded_with_keyframes_every("15")}), recording);
    }
    EXPECT_EQ(recording_keyframes(ffprobe, recording.string(), clock, second.from_us, second.to_us),
              listed_alone(recording, second.from_us, second.to_us));
    EXPECT_EQ(lines_of(runs()).size(), second.listings);
}

// With a keyframe each second, 1.5 s to 3 s covers those at 1, 2 and 3 s, and a first listing of 0
// to 4 s holds them all. A range up to 5.5 s goes past it and needs a second run.
const SecondUser kSecondUsers[] = {
    // From the keyframe before the start, up to the one the range ends on.
    {"a range inside the first one", AfterFirstListing::none, 1'500'000, 3'000'000, 1},
    {"the same range", AfterFirstListing::none, 0, 4'000'000, 1},
    {"a range reaching past the first one", AfterFirstListing::none, 1'500'000, 5'500'000, 2},
    {"the file touched since", AfterFirstListing::touched, 1'500'000, 3'000'000, 2},
    {"another recording moved to its path", AfterFirstListing::replaced, 1'500'000, 3'000'000, 2},
};

INSTANTIATE_TEST_SUITE_P(SecondUsers, RecordingKeyframesTest, ::testing::ValuesIn(kSecondUsers),
                         [](const ::testing::TestParamInfo<SecondUser>& info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so "the same range" becomes "the_same_range".
                             std::string name = info.param.what;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
