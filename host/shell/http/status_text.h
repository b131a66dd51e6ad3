// The standard reason phrase of an HTTP status code. Servers may send their
// own text (HTTP/2 sends none), so the page always gets this one.
#pragma once

#include <string>

namespace qv::shell {

// Empty for a code without a registered phrase.
std::string status_text(long status);

}  // namespace qv::shell
