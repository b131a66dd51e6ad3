// A bound on how deeply the JSON texts the host reads may nest.
//
// Every reader of outside JSON (archives the user imports, files in the
// data folder, replies of servers and side programs, the page's arguments)
// checks it before parsing: nesting costs the parsers time and memory per
// level, and no real document comes near the limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr std::size_t kMaxJsonDepth = 512;

// Why the text nests too deeply, or nothing. Counts the arrays and objects
// open at each point outside strings, in one pass that stops at the first
// level over the limit and builds nothing; text that is not JSON at all is
// left for the parser to refuse.
std::optional<std::string> json_depth_error(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace qv
