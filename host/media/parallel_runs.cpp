/*
 * Sizes and runs the threads of one request. parallel_limit feeds the core count and the memory
 * reading into side_by_side_runs, whose result is the default cap on run_indexed's threads. There
 * the caller and its helpers claim indexes from one shared counter until the count is reached or a
 * run fails; the helpers are joined before the kept failure is returned.
 */
#include "media/parallel_runs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "media/process_run.h"

namespace qv::media {

namespace {

// MemAvailable from /proc/meminfo, in bytes; nothing when it does not read.
std::optional<std::uint64_t> available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    const std::string key = "MemAvailable:";
    for (std::string line; std::getline(meminfo, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        try {
            return std::stoull(line.substr(key.size())) * 1024;  // "MemAvailable:   123456 kB"
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The cores this process may run on (a container or taskset can allow
// fewer than the machine has).
std::size_t usable_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    // hardware_concurrency may give 0 when the count is unknown, hence the floor of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t side_by_side_runs(std::size_t cores, std::optional<std::uint64_t> available_bytes,
                              std::uint64_t bytes_per_run) {
    // Keeps the upper bound of the clamp below from falling under its lower bound of 1, which
    // std::clamp does not allow.
    cores = std::max<std::size_t>(cores, 1);
    if (bytes_per_run == 0) return cores;
    const std::uint64_t budget = available_bytes ? *available_bytes / kAvailableShareDivisor : kUnknownMemoryBudget;
    // With 4096 MiB available and 289 MiB a run, the budget is 1024 MiB and the quotient 3; a
    // quotient of 0 becomes 1.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(budget / bytes_per_run, 1, cores));
}

std::size_t parallel_limit(std::uint64_t bytes_per_run) {
    return side_by_side_runs(usable_cores(), available_memory(), bytes_per_run);
}

std::optional<RunFailure> run_indexed(std::size_t count, const IndexedRun& run, std::size_t most_at_once) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::optional<RunFailure> first_failure;

    const auto work = [&] {
        for (;;) {
            // Checked before an index is claimed, not after: a claimed index is always run, so
            // when one fails every lower index has run or is running, and the lowest failure kept
            // is the one a serial pass would meet first.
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
    const std::size_t threads = std::min(count, std::max<std::size_t>(1, most_at_once));
    // The helpers' side programs belong to the caller's work: an analysis
    // cancel must reach them too.
    const std::optional<AnalysisStamp> stamp = AnalysisStampScope::current();
    std::vector<std::thread> helpers;
    // Counts from 1 because the caller is a worker too.
    for (std::size_t i = 1; i < threads; ++i) {
        helpers.emplace_back([&work, stamp] {
            AnalysisStampScope scope(stamp);
            work();
        });
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return first_failure;
}

}  // namespace qv::media
