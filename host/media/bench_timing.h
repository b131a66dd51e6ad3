// The benches' clock: the wall time of one run, and the median of a
// bench's rounds.
#pragma once

#include <functional>
#include <vector>

namespace qv::media::bench {

double seconds_of(const std::function<void()>& work);

// The middle value, or the mean of the two middle ones for an even count.
double median(std::vector<double> values);

}  // namespace qv::media::bench
