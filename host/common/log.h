// Native diagnostics: one line on standard error with the product prefix.
#pragma once

#include <string_view>

namespace qv {

void log_line(std::string_view message);

}  // namespace qv
