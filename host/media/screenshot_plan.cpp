#include "media/screenshot_plan.h"

#include <algorithm>
#include <cmath>

namespace qv::media {

std::optional<ScreenshotPlan> usable_plan(const ScreenshotPlan& plan) {
    const bool finite = std::isfinite(plan.interval_sec) && std::isfinite(plan.earliest_sec) &&
                        std::isfinite(plan.latest_sec);
    if (!finite || plan.interval_sec <= 0 || plan.candidates > kMostPlannedCandidates) return std::nullopt;
    return plan;
}

std::vector<double> planned_screenshot_times(double chosen_sec, const ScreenshotPlan& plan) {
    std::vector<double> times{chosen_sec};
    const int half = static_cast<int>(plan.candidates / 2);
    for (int k = 0; k < static_cast<int>(plan.candidates); ++k) {
        // The page's arithmetic, operation for operation, so that each time
        // is the very double the page will send.
        times.push_back(std::max(plan.earliest_sec, std::min(plan.latest_sec, chosen_sec + (k - half) * plan.interval_sec)));
    }
    return times;
}

}  // namespace qv::media
