/*
 * Asks the kernel how much memory is available and has the allocator hand its free pages back.
 */
#include "common/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace qv {

std::optional<std::uint64_t> available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::uint64_t kib = 0;
        if (key == "MemAvailable:") {
            // The unit is 1024 bytes: 123456 kB gives 126418944. A value that cannot be read falls
            // through to the page count below.
            if (meminfo >> kib) return kib * 1024;  // "MemAvailable:   123456 kB"
            break;
        }
        // Skips the rest of the line, so the next read starts at a key.
        meminfo.ignore(4096, '\n');
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
    return std::nullopt;
}

void return_free_memory() { ::malloc_trim(0); }

}  // namespace qv
