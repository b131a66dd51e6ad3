// Status codes as error texts show them.
#pragma once

#include <string>

namespace qv::account {

// The code, a blank and its registered reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of the phrase for a code that has none.
std::string status_with_reason(long status);

}  // namespace qv::account
