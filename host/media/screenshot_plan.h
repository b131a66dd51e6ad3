// The screenshots an analysis asks for around each step's chosen time: the
// step's own picture at that time and its candidates around it. The page
// makes the same list from its settings; when it shares them with the
// stable-frame search, that search can make the pictures from the frames
// it decodes anyway (see step_pictures.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::media {

// The page asks for 9; each is one more picture per possible chosen time.
inline constexpr std::uint32_t kMostPlannedCandidates = 30;

struct ScreenshotPlan {
    double interval_sec = 1;      // between neighbouring candidates
    std::uint32_t candidates = 9; // per step, centred on the chosen time
    double earliest_sec = 0;      // candidates are held inside this range;
    double latest_sec = 0;        // the step's own picture is not
};

// A plan the search can follow: a positive finite interval, a finite range
// and a bounded number of candidates; nothing otherwise, and the
// screenshots are then made when they are asked for, as without a plan.
std::optional<ScreenshotPlan> usable_plan(const ScreenshotPlan& plan);

// The times of one step's screenshots for a chosen time, in the page's
// order: the chosen time, then each candidate.
std::vector<double> planned_screenshot_times(double chosen_sec, const ScreenshotPlan& plan);

}  // namespace qv::media
