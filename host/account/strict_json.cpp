/*
 * Parses with a callback that watches object keys, since the parser itself accepts repeated ones,
 * and turns rejected text into an empty optional.
 */
#include "account/strict_json.h"

#include <set>
#include <vector>

#include "common/json_depth.h"

namespace qv::account {

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
    if (json_depth_error(text)) return std::nullopt;
    // One set per open object, so {"a":{"a":1}} passes while {"a":1,"a":2} fails on the second
    // insert.
    std::vector<std::set<std::string>> keys_per_object;
    bool repeated_key = false;
    auto watch_keys = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            keys_per_object.emplace_back();
        } else if (event == Event::object_end) {
            keys_per_object.pop_back();
        } else if (event == Event::key && !keys_per_object.empty()) {
            if (!keys_per_object.back().insert(parsed.get<std::string>()).second) repeated_key = true;
        }
        // Returning true keeps the value; false would drop it from the result.
        return true;
    };
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error or further text after the value shows up as a discarded
    // value.
    if (value.is_discarded() || repeated_key) return std::nullopt;
    return value;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace qv::account
