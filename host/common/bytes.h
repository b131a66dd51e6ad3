#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// A byte buffer that crosses the bridge as binary.
using Bytes = std::vector<std::uint8_t>;

}  // namespace qv
