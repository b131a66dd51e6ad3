/*
 * Keeps exchanging two names on a background thread until stopped, the limit is reached or an
 * exchange fails for good.
 */
#include "common/testing/swapper.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace qv::testing {

// thread_ is declared last, so the paths, flag and counters that run uses are initialised before
// it starts.
Swapper::Swapper(std::filesystem::path folder, std::string a, std::string b, std::uint64_t most)
    : a_(folder / a), b_(folder / b), thread_([this, most] { run(most); }) {}

Swapper::~Swapper() {
    stop_ = true;
    thread_.join();
    // After 3 swaps the names are crossed and a fourth restores them; joining first keeps the
    // count final.
    if (swaps_ % 2 == 1) exchange();
}

bool Swapper::exchange() {
    if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) return true;
    error_ = errno;
    return false;
}

void Swapper::run(std::uint64_t most) {
    while (!stop_ && swaps_ < most) {
        if (exchange()) {
            ++swaps_;
        } else if (error_ == ENOENT) {
            error_ = 0;  // one name is away for the moment: the code under test moved it
        } else {
            break;
        }
    }
}

}  // namespace qv::testing
