// The system's memory as the app sees it: what is available, and giving
// back what the allocator keeps free.
#pragma once

#include <cstdint>
#include <optional>

namespace qv {

// "MemAvailable" of /proc/meminfo in bytes, or the free pages where that is
// missing; nothing when neither reads.
std::optional<std::uint64_t> available_memory_bytes();

// Gives memory the allocator keeps free back to the system: after a large
// transfer (a picture handed over, a document written) the freed buffers
// would otherwise stay part of the app's size until it ends.
void return_free_memory();

}  // namespace qv
