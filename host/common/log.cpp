#include "common/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv {

void log_line(std::string_view message) {
    static std::mutex mutex;
    std::string line = "[Quorvalent] ";
    line.append(message);
    line.push_back('\n');
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace qv
