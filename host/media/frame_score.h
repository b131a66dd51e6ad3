// Choosing the steadiest of a row of small frames around a step time.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::media {

// Candidate times spread evenly from t - range to t + range (t alone for
// one candidate), each held at 0 when not above it.
std::vector<double> candidate_times(double time_sec, double range_sec, std::uint32_t count);

// The mean absolute difference of the bytes both buffers have; 0 when
// either is empty.
double mean_abs_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

struct DecodedFrame {
    std::uint32_t candidate = 0;     // index into the candidate times
    std::vector<std::uint8_t> rgb;   // 8-bit RGB, rows from the top
};

// The candidate whose frame differs least from its neighbours in the row,
// the lowest index among equals; nothing when fewer than two frames, when
// the row is nearly still (largest score below 1.0), or when no frame
// stands out (spread below a tenth of the largest score).
std::optional<std::uint32_t> steadiest_candidate(const std::vector<DecodedFrame>& frames);

}  // namespace qv::media
