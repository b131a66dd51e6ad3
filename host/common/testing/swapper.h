// Test support: another process of the same user exchanging two names of
// one folder, atomically (renameat2 with RENAME_EXCHANGE) and without
// pause, while the code under test reaches one of them: a file or a folder
// for a link to somewhere else, and back.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace qv::testing {

class Swapper {
public:
    // Exchanges `a` and `b` in `folder` at most `most` times, or until this
    // goes; leaves the two names as they were. While one of them is away
    // (moved or removed by the code under test) it waits for it.
    Swapper(std::filesystem::path folder, std::string a, std::string b, std::uint64_t most = 2'000'000);
    ~Swapper();
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    std::uint64_t swaps() const { return swaps_; }
    // The errno of a failed exchange, 0 while none failed.
    int error() const { return error_; }

private:
    bool exchange();
    void run(std::uint64_t most);

    std::filesystem::path a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> swaps_{0};
    std::atomic<int> error_{0};
    std::thread thread_;
};

}  // namespace qv::testing
