#include "media/parallel_runs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::media {

std::optional<RunFailure> run_indexed(std::size_t count, const IndexedRun& run) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<RunFailure> first_failure;

    const auto work = [&] {
        for (;;) {
            if (failed.load()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            if (std::optional<std::string> error = run(index)) {
                std::lock_guard lock(mutex);
                if (!first_failure || index < first_failure->index) first_failure = RunFailure{index, *error};
                failed.store(true);
            }
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    return first_failure;
}

}  // namespace qv::media
