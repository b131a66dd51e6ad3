// Where the makers' web API lives.
#pragma once

#include <string>

namespace qv::account {

inline constexpr const char* kApiUrlVariable = "VELMAREN_API_URL";

// The production web API, a build setting.
std::string builtin_api_base_url();

// VELMAREN_API_URL unchanged (even empty, blanks and slashes kept) when it
// is set to valid UTF-8; otherwise the built-in address. Read at each call.
std::string resolve_api_base_url();

}  // namespace qv::account
