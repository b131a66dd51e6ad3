/*
 * Runs the date-time check over accepted and rejected texts, with each failure naming its text.
 */
#include "shell/updater/rfc3339.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(Rfc3339, AcceptsTheDateTimeForm) {
    // Includes a leap second, 29 February in 2024 and 2000, and both signs of offset.
    for (const char* text : {"2024-05-01T12:00:00Z", "2024-05-01t12:00:00z", "2024-05-01T12:00:00.123456789Z",
                             "2024-05-01T12:00:00+09:00", "2024-05-01T23:59:59-05:30", "2024-02-29T00:00:00Z",
                             "2016-12-31T23:59:60Z", "2000-02-29T00:00:00Z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
    }
}

TEST(Rfc3339, RejectsOtherForms) {
    // Near misses: 29 February in 1900 and 2023, 31 April, second 61, a point without digits, an
    // offset without its colon, and a trailing space.
    for (const char* text : {"", "yesterday", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01 12:00:00Z",
                             "2024-5-01T12:00:00Z", "2024-13-01T12:00:00Z", "2024-00-10T12:00:00Z",
                             "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
                             "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z", "2024-05-01T12:00:61Z",
                             "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+0900", "2024-05-01T12:00:00+24:00",
                             "2024-05-01T12:00:00Z ", "Wed, 01 May 2024 12:00:00 GMT"}) {
        EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
    }
}

}  // namespace
}  // namespace qv::shell
