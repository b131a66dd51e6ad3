/*
 * Pins down the integer arithmetic of the frame clock with tables of worked values. The cases go
 * from reading and writing decimal texts, through rescaling a seek to stream ticks, to accepting
 * or refusing a whole probe. The probes are built in memory, so nothing here starts a side program
 * or needs a recording.
 */
#include <gtest/gtest.h>

#include "media/frame_clock.h"

namespace {

using qv::media::FfprobeOutput;
using qv::media::FrameClock;

TEST(SeekTextMicroseconds, ReadsAsFfmpegReadsASeek) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> us;
    };
    // An empty optional marks a text that must be refused. The long run of digits overflows the
    // 64-bit parse, and "-1" fails because a seek, unlike a start time, may not be negative.
    for (const Case& c : {
             Case{"0", 0},
             Case{"12.5", 12'500'000},
             Case{"0.30000000000000004", 300'000},  // digits past the sixth dropped, not rounded
             Case{"1.9999999", 1'999'999},
             Case{"0.0000001", 0},
             Case{"1000000000000000000000", std::nullopt},
             Case{"-1", std::nullopt},
             Case{"nan", std::nullopt},
             Case{"inf", std::nullopt},
             Case{".5", std::nullopt},
             Case{"5.", std::nullopt},
             Case{"", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qv::media::seek_text_us(c.text), c.us);
    }
}

// The padding matters most for small fractions: without it 12500001 would still look right, but
// -23220 would come out as -0.23220.
TEST(MicrosecondsText, ReadsBackExactly) {
    EXPECT_EQ(qv::media::microseconds_text(0), "0.000000");
    EXPECT_EQ(qv::media::microseconds_text(12'500'001), "12.500001");
    EXPECT_EQ(qv::media::microseconds_text(-23'220), "-0.023220");
    EXPECT_EQ(qv::media::seek_text_us(qv::media::microseconds_text(987'654'321)), 987'654'321);
}

TEST(FirstKeptPts, RoundsTheShiftToTheNearestTick) {
    struct Case {
        std::int64_t start_us, num, den, seek_us, pts;
    };
    // The row starting at 1233008 adds the seek of 500000 first, so 1733008 us at 1/10240 is
    // 17746.002 ticks. The row at 1001/30000 has a numerator other than 1: one second is 29.97
    // ticks and rounds to 30.
    for (const Case& c : {
             Case{0, 1, 15360, 1'000'000, 15360},
             Case{0, 1, 30, 16'667, 1},       // 0.50001 ticks
             Case{0, 1, 30, 16'666, 0},       // 0.49998 ticks
             Case{0, 1, 2, 250'000, 1},       // a half goes up
             Case{-23'220, 1, 15360, 0, -357},  // and a negative half down
             Case{1'233'008, 1, 10240, 500'000, 17746},
             Case{0, 1001, 30000, 1'000'000, 30},
         }) {
        SCOPED_TRACE(::testing::Message() << c.seek_us << " on " << c.num << "/" << c.den << " from " << c.start_us);
        FrameClock clock;
        clock.start_us = c.start_us;
        clock.time_base_num = c.num;
        clock.time_base_den = c.den;
        EXPECT_EQ(qv::media::first_kept_pts(clock, c.seek_us), c.pts);
    }
}

// The same picture size goes on each stream, so the clock's width can be checked against one
// number below.
qv::media::FfprobeStream stream(const char* type, const char* time_base) {
    qv::media::FfprobeStream s;
    s.codec_type = type;
    s.time_base = time_base;
    s.width = 1920;
    s.height = 1080;
    return s;
}

TEST(FrameClockFrom, OnlyWhereTheArithmeticIsKnown) {
    const std::string mp4 = "mov,mp4,m4a,3gp,3g2,mj2";
    struct Case {
        const char* what;
        std::vector<qv::media::FfprobeStream> streams;
        std::optional<std::string> format_name;
        std::optional<std::string> start_time;
        std::optional<std::int64_t> start_us;  // nothing: no clock
    };
    // Each refused row spoils one thing and keeps the rest readable, so a refusal points to a
    // single rule. The audio stream placed before the video shows that the video is found by its
    // type and not by its position.
    for (const Case& c : {
             Case{"mp4 with sound", {stream("audio", "1/44100"), stream("video", "1/15360")}, mp4, "1.233008", 1'233'008},
             Case{"matroska, no start", {stream("video", "1/1000")}, "matroska,webm", std::nullopt, 0},
             Case{"negative start", {stream("video", "1/15360")}, mp4, "-0.023220", -23'220},
             Case{"transport stream", {stream("video", "1/90000")}, "mpegts", "1.4", std::nullopt},
             Case{"no container name", {stream("video", "1/15360")}, std::nullopt, "0", std::nullopt},
             Case{"two pictures", {stream("video", "1/15360"), stream("video", "1/90000")}, mp4, "0", std::nullopt},
             Case{"sound only", {stream("audio", "1/44100")}, mp4, "0", std::nullopt},
             Case{"zero time base", {stream("video", "0/1")}, mp4, "0", std::nullopt},
             Case{"unreadable start", {stream("video", "1/15360")}, mp4, "N/A", std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        FfprobeOutput probe;
        probe.streams = c.streams;
        probe.format = qv::media::FfprobeFormat{};
        probe.format->format_name = c.format_name;
        probe.format->start_time = c.start_time;
        std::optional<FrameClock> clock = qv::media::frame_clock_from(probe);
        // An assertion rather than an expectation, as the lines below dereference both optionals
        // once they agree that a clock exists.
        ASSERT_EQ(clock.has_value(), c.start_us.has_value());
        if (!clock) continue;
        EXPECT_EQ(clock->start_us, *c.start_us);
        EXPECT_EQ(clock->width, 1920u);
    }
}

}  // namespace
