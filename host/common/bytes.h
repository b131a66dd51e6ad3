#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// A byte buffer that crosses the bridge as binary.
using Bytes = std::vector<std::uint8_t>;

// The same bytes as characters, for writers and parsers of text.
inline std::string_view view_of(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace qv
