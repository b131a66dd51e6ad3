/*
 * Tracks the count of open brackets and whether a string is open in one walk over the bytes,
 * without matching a closer's kind to its opener.
 */
#include "common/json_depth.h"

namespace qv {

std::optional<std::string> json_depth_error(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // With a limit of 4, "[[[[[" is refused at byte 4, its fifth bracket.
            if (++depth > max_depth) {
                return "the JSON text nests deeper than " + std::to_string(max_depth) + " levels (at byte " +
                       std::to_string(i) + ")";
            }
            break;
        case ']':
        case '}':
            // The count is unsigned: below 0 it would wrap to a huge value, and a later opener
            // could be refused.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

}  // namespace qv
