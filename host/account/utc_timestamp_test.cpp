/*
 * Compares the formatter's whole output for times built from calendar parts, covering each
 * fraction width, a zero fraction, the epoch and a leap day.
 */
#include "account/utc_timestamp.h"

#include <gtest/gtest.h>

namespace qv::account {
namespace {

using namespace std::chrono;

TEST(Rfc3339Utc, WritesTheFewestExactFractionDigitsAndAnExplicitOffset) {
    const sys_days day = 2025y / March / 4;
    const auto at = day + 5h + 6min + 7s;
    struct Case {
        system_clock::time_point time;
        const char* expected;
    };
    // 120us needs six digits although 120ms needs three, and 5ns needs all nine: leading zeros
    // must be kept, or the fraction would change its value.
    const Case cases[] = {
        {at, "2025-03-04T05:06:07+00:00"},
        {at + 120ms, "2025-03-04T05:06:07.120+00:00"},
        {at + 120us, "2025-03-04T05:06:07.000120+00:00"},
        {at + microseconds(123456), "2025-03-04T05:06:07.123456+00:00"},
        {at + nanoseconds(5), "2025-03-04T05:06:07.000000005+00:00"},
        {sys_days(1970y / January / 1), "1970-01-01T00:00:00+00:00"},
        {sys_days(2024y / February / 29) + 23h + 59min + 59s, "2024-02-29T23:59:59+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(c.time), c.expected);
}

}  // namespace
}  // namespace qv::account
