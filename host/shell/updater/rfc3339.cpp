/*
 * Checks a date-time by position: the first 19 characters have a fixed layout, followed by an
 * optional fraction and a required zone. The calendar check relies on the fields having been read
 * first, and nothing may follow the zone.
 */
#include "shell/updater/rfc3339.h"

namespace qv::shell {

namespace {

// Reads exactly `width` digits at `pos` into out.
bool digits(std::string_view s, size_t pos, size_t width, int& out) {
    if (pos + width > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; the caller tests it before calling.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The length test must come before the direct indexing up to s[16]; digits checks its own
    // bounds.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;

    size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        const size_t first = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        // A point needs at least one digit after it.
        if (pos == first) return false;
    }
    if (pos >= s.size()) return false;
    if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
    if (s[pos] != '+' && s[pos] != '-') return false;
    int offset_hour, offset_minute;
    // An offset such as "+09:00" takes exactly six characters; testing that first keeps s[pos + 3]
    // in bounds.
    return pos + 6 == s.size() && digits(s, pos + 1, 2, offset_hour) && s[pos + 3] == ':' &&
           digits(s, pos + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

}  // namespace qv::shell
