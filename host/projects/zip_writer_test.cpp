/*
 * Checks the packed date and time from dos_timestamp_utc one bit field at a time against a table
 * of UTC moments, taking both ends of the range and the seconds just outside them.
 */
#include "projects/zip_writer.h"

#include <gtest/gtest.h>

namespace qv::projects {
namespace {

std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute,
                                          int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second};
}

TEST(DosTimestamp, IsTheUtcCalendarTimeWithinTheDosRange) {
    struct Case {
        std::chrono::system_clock::time_point when;
        int year, month, day, hour, minute, two_seconds;
    };
    const Case cases[] = {
        {utc(2024, 3, 9, 14, 5, 59), 2024, 3, 9, 14, 5, 29},
        {utc(1980, 1, 1, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
        {utc(2107, 12, 31, 23, 59, 58), 2107, 12, 31, 23, 59, 29},
        // Outside the DOS range: 1980-01-01 00:00:00.
        {utc(1979, 12, 31, 23, 59, 59), 1980, 1, 1, 0, 0, 0},
        {utc(2108, 1, 1, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
        {std::chrono::system_clock::time_point{}, 1980, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DosTimestamp stamp = dos_timestamp_utc(c.when);
        // The year is the top seven bits, counted from 1980: 2107 is stored as 127, the largest
        // value that fits, so 2108 has no encoding.
        EXPECT_EQ(stamp.date >> 9, c.year - 1980);
        EXPECT_EQ((stamp.date >> 5) & 0xF, c.month);
        EXPECT_EQ(stamp.date & 0x1F, c.day);
        EXPECT_EQ(stamp.time >> 11, c.hour);
        EXPECT_EQ((stamp.time >> 5) & 0x3F, c.minute);
        // Five bits hold the seconds in steps of two, so 59 is stored as 29 and the odd second is
        // lost.
        EXPECT_EQ(stamp.time & 0x1F, c.two_seconds);
    }
}

}  // namespace
}  // namespace qv::projects
