// Native diagnostics: one line on standard error with the product prefix.
#pragma once

#include <string_view>

namespace qv {

void log_line(std::string_view message);

// A failed start: the message on standard error, then exit code 101 at
// once, without unwinding anything.
[[noreturn]] void exit_start_failed(std::string_view message);

}  // namespace qv
