/*
 * Writes each message to standard error as one prebuilt line, flushed at once.
 */
#include "common/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qv {

void log_line(std::string_view message) {
    static std::mutex mutex;
    std::string line = "[Quorvalent] ";
    line.append(message);
    line.push_back('\n');
    // Keeps lines logged from several threads apart.
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void exit_start_failed(std::string_view message) {
    std::string line(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors.
    std::_Exit(101);
}

}  // namespace qv
