/*
 * Times one call on the steady clock and finds the median of samples.
 */
#include "media/bench_timing.h"

#include <algorithm>
#include <chrono>

namespace qv::media::bench {

double seconds_of(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Sorts its own copy. `values` must not be empty: n = 0 would index out of range.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace qv::media::bench
