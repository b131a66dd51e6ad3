// Sign-in times as stored in the session row.
#pragma once

#include <chrono>
#include <string>

namespace qv::account {

// RFC 3339 in UTC with the offset written "+00:00" and the fraction of the
// second in 3, 6 or 9 digits, the fewest that are exact (none when zero):
// "2025-03-04T05:06:07.120+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace qv::account
