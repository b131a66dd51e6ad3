// The date-time form of RFC 3339 that the feed's "pub_date" must have.
#pragma once

#include <string_view>

namespace qv::shell {

// True for "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" with every
// field in range (leap days and a leap second included). "T" and "Z" may be
// lower case, as the RFC allows.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace qv::shell
