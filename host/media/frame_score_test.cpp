#include "media/frame_score.h"

#include <gtest/gtest.h>

namespace {

using qv::media::candidate_times;
using qv::media::DecodedFrame;
using qv::media::steadiest_candidate;

TEST(CandidateTimes, SpreadAroundTheTimeAndHeldAtZero) {
    const struct {
        double time, range;
        std::uint32_t count;
        std::vector<double> expected;
    } cases[] = {
        {10, 0.5, 5, {9.5, 9.75, 10, 10.25, 10.5}},
        {0.2, 0.5, 5, {0, 0, 0.2, 0.45, 0.7}},
        {10, 0.5, 2, {9.5, 10.5}},
        {-3, 0.5, 1, {0}},
        {7, 0.5, 1, {7}},
        {7, 0.5, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<double> times = candidate_times(c.time, c.range, c.count);
        ASSERT_EQ(times.size(), c.expected.size());
        for (size_t k = 0; k < times.size(); ++k) EXPECT_DOUBLE_EQ(times[k], c.expected[k]) << c.time << " #" << k;
    }
}

TEST(MeanAbsDifference, ComparesTheSharedLength) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_DOUBLE_EQ(qv::media::mean_abs_difference(Bytes{0, 255, 10}, Bytes{255, 0, 10}), 170.0);
    EXPECT_DOUBLE_EQ(qv::media::mean_abs_difference(Bytes{10, 10, 99}, Bytes{12, 6}), 3.0);
    EXPECT_DOUBLE_EQ(qv::media::mean_abs_difference(Bytes{}, Bytes{1, 2}), 0.0);
}

// Frames of 20 bytes whose mean is the given value (a multiple of 0.05);
// for rising values every byte rises too, so the difference of two frames
// is the difference of their values.
std::vector<DecodedFrame> row(const std::vector<std::pair<std::uint32_t, double>>& frames) {
    std::vector<DecodedFrame> result;
    for (auto [candidate, value] : frames) {
        DecodedFrame frame{candidate, std::vector<std::uint8_t>(20, 0)};
        int whole = static_cast<int>(value * 20 + 0.5);
        for (int i = 0; i < 20; ++i) frame.rgb[i] = static_cast<std::uint8_t>(whole / 20 + (i < whole % 20 ? 1 : 0));
        result.push_back(std::move(frame));
    }
    return result;
}

TEST(SteadiestCandidate, ScoresAndThresholds) {
    const struct {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> frames;
        std::optional<std::uint32_t> expected;
    } cases[] = {
        // Differences 4 and 2: scores 4, 3, 2; the last frame wins.
        {"worked example", {{0, 0}, {1, 4}, {2, 6}}, 2},
        // Differences 1.0 and 1.05: spread below a tenth, the time stays.
        {"no frame stands out", {{0, 0}, {1, 1.0}, {2, 2.05}}, std::nullopt},
        {"nearly still", {{0, 0}, {1, 0.5}, {2, 0.9}}, std::nullopt},
        {"equal scores", {{0, 0}, {1, 5}, {2, 10}}, std::nullopt},
        {"single frame", {{0, 0}}, std::nullopt},
        {"no frames", {}, std::nullopt},
        // Scores 10, 5, 0, 0: a tie, the lower candidate wins.
        {"tie goes to the lowest index", {{0, 0}, {1, 10}, {2, 10}, {3, 10}}, 2},
        // A skipped candidate does not break the row: 3 neighbours 4.
        {"gaps in the row", {{0, 0}, {1, 4}, {4, 4}}, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(steadiest_candidate(row(c.frames)), c.expected) << c.name;
}

}  // namespace
