#include "media/parallel_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "media/process_run.h"
#include "media/sidecar_runner.h"
#include "media/test_support.h"

namespace qv::media {
namespace {

TEST(RunIndexed, AnAnalysisCancelEndsEveryHelpersRunAndTheQueue) {
    const std::optional<std::filesystem::path> sleep = find_on_search_path("sleep");
    ASSERT_TRUE(sleep);
    std::atomic<std::size_t> begun{0};
    const IndexedRun run = [&](std::size_t index) -> std::optional<std::string> {
        ++begun;
        const ProcessRun child = run_process(*sleep, {"60"}, std::chrono::seconds(120));
        if (child.outcome == ProcessRun::Outcome::finished) return std::nullopt;
        return "run " + std::to_string(index) + " ended early";
    };
    // Four at once: each helper thread must carry the caller's stamp, or
    // its minute-long child would hold the call.
    const std::size_t at_once = 4;
    std::future<std::optional<RunFailure>> call = std::async(std::launch::async, [&] {
        AnalysisStampScope scope(current_analysis_stamp());
        return run_indexed(200, run, at_once);
    });
    testing::wait_until([&] { return begun >= at_once; });
    ASSERT_EQ(begun, at_once);
    // A child killed or one not yet started and refused: either fails its run.
    cancel_analysis_runs();

    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the runs outlived the cancel";
    const std::optional<RunFailure> failure = call.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->index, 0u);
    EXPECT_EQ(failure->text, "run 0 ended early");
    EXPECT_LT(begun, std::size_t{200});
}

}  // namespace
}  // namespace qv::media
