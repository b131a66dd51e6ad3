// Reading reply bodies as the web API's records: exactly one JSON value,
// and no object that names a member twice (a plain parse would keep one of
// the two silently).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::account {

std::optional<nlohmann::json> parse_strict_json(std::string_view text);

// The member as a string: absent, null or not a string gives none.
std::optional<std::string> string_member(const nlohmann::json& object, const char* key);

}  // namespace qv::account
