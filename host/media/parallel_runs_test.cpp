/*
 * Checks the sizing arithmetic on fixed figures, then the cancel path with real child processes.
 * The second test runs run_indexed on another thread, waits until each of its four workers has
 * begun a run, cancels from the test's own thread and looks at what the call returns. The begun
 * counter shows both that the workers were busy and that the queue stopped.
 */
#include "media/parallel_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "media/process_run.h"
#include "media/sidecar_runner.h"
#include "media/test_support.h"

namespace qv::media {
namespace {

TEST(SideBySideRuns, FollowTheCoresAndAQuarterOfTheAvailableMemory) {
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t run_4k = 289 * MiB;  // a grouped run on a 3840x2160 recording
    struct Case {
        const char* what;
        std::size_t cores;
        std::optional<std::uint64_t> available;
        std::uint64_t per_run;
        std::size_t runs;
    };
    for (const Case& c : {
             // A quarter of 16384 MiB is 4096 MiB, room for 14 runs of 289 MiB, so the 8 cores
             // decide; a quarter of 512 MiB is 128 MiB, room for none, so the floor of one does.
             Case{"4K on a large machine: one per core", 8, 16384 * MiB, run_4k, 8},
             Case{"4K on 4 GiB available: what a quarter holds", 8, 4096 * MiB, run_4k, 3},
             Case{"too little memory for one: still one", 8, 512 * MiB, run_4k, 1},
             Case{"memory unread: the fixed budget", 8, std::nullopt, 96 * MiB, 4},
             Case{"a run of no size", 6, 0, 0, 6},
             Case{"no cores reported", 0, 16384 * MiB, 96 * MiB, 1},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(side_by_side_runs(c.cores, c.available, c.per_run), c.runs);
    }
}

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
    // Exactly four: each worker is held by its sleeping child and cannot claim a fifth index yet.
    ASSERT_EQ(begun, at_once);
    // A child killed or one not yet started and refused: either fails its run.
    cancel_analysis_runs();

    // The wait is shorter than the 60 second sleep, so a call that is ready in time did not simply
    // let its children run out.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the runs outlived the cancel";
    const std::optional<RunFailure> failure = call.get();
    ASSERT_TRUE(failure);
    // Whichever worker reports first, index 0 was among the runs cut short, and the lowest failing
    // index wins.
    EXPECT_EQ(failure->index, 0u);
    EXPECT_EQ(failure->text, "run 0 ended early");
    EXPECT_LT(begun, std::size_t{200});
}

}  // namespace
}  // namespace qv::media
