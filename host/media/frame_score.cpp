/*
 * Works out candidate times around a moment, then picks the frame that changes least against its
 * neighbours. steadiest_candidate measures each adjacent pair once with mean_abs_difference,
 * averages the pairs touching a frame into its score, and declines to choose when scores are too
 * small or too alike.
 */
#include "media/frame_score.h"

#include <algorithm>

namespace qv::media {

namespace {

constexpr double kStillRow = 1.0;
constexpr double kLeastSpread = 0.1;

}  // namespace

std::vector<double> candidate_times(double time_sec, double range_sec, std::uint32_t count) {
    const double n = count;
    // Holding the divisor at 1 keeps counts 0 and 1 from dividing by zero or less. Time 10, range
    // 0.5, count 5 give step 0.25 and half 2, so k = 0 lands on 9.5.
    const double step = (range_sec + range_sec) / std::max(n - 1.0, 1.0);
    const double half = 0.5 * (n - 1.0);
    std::vector<double> times;
    times.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        double c = (static_cast<double>(k) - half) * step + time_sec;
        times.push_back(c > 0 ? c : 0.0);
    }
    return times;
}

double mean_abs_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const size_t length = std::min(a.size(), b.size());
    if (length == 0) return 0;
    std::uint64_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += static_cast<std::uint64_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return static_cast<double>(sum) / static_cast<double>(length);
}

std::optional<std::uint32_t> steadiest_candidate(const std::vector<DecodedFrame>& frames) {
    const size_t m = frames.size();
    if (m < 2) return std::nullopt;
    std::vector<double> to_next(m - 1);
    for (size_t j = 0; j + 1 < m; ++j) to_next[j] = mean_abs_difference(frames[j].rgb, frames[j + 1].rgb);

    std::vector<double> scores(m);
    for (size_t j = 0; j < m; ++j) {
        double sum = 0;
        int neighbours = 0;
        if (j > 0) sum += to_next[j - 1], ++neighbours;
        if (j + 1 < m) sum += to_next[j], ++neighbours;
        scores[j] = sum / neighbours;
    }

    const double max = *std::max_element(scores.begin(), scores.end());
    // This return also keeps the division below from meeting a zero maximum when all frames are
    // identical.
    if (max < kStillRow) return std::nullopt;
    // min_element keeps the first of equal values: ties go to the lowest index.
    auto lowest = std::min_element(scores.begin(), scores.end());
    if ((max - *lowest) / max < kLeastSpread) return std::nullopt;
    // The frame's own number is returned, not its position, since the row may have gaps.
    return frames[static_cast<size_t>(lowest - scores.begin())].candidate;
}

}  // namespace qv::media
