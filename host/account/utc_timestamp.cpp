/*
 * Splits a time point into calendar day, time of day and sub-second remainder, then prints them as
 * one text whose fraction width depends on the remainder's divisibility.
 */
#include "account/utc_timestamp.h"

#include <cstdio>

namespace qv::account {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto nanos = time_point_cast<nanoseconds>(time);
    // floor rounds towards the past, so the clock stays non-negative before 1970: one nanosecond
    // before the epoch gives 1969-12-31, 23:59:59 and fraction 999999999.
    const auto day = floor<days>(nanos);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(nanos) - day};
    const long long fraction = (nanos - floor<seconds>(nanos)).count();

    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                               static_cast<long long>(clock.hours().count()),
                               static_cast<long long>(clock.minutes().count()),
                               static_cast<long long>(clock.seconds().count()));
    // The shortest form is tried first: 120000000 prints .120, while 120000 falls through to
    // .000120. Zero divides evenly too, so it is excluded explicitly.
    if (fraction % 1'000'000 == 0 && fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%03lld", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0 && fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", fraction / 1'000);
    } else if (fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%09lld", fraction);
    }
    return std::string(text, length) + "+00:00";
}

}  // namespace qv::account
