#include "media/process_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <future>

#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

using Outcome = ProcessRun::Outcome;

// Which stamp a run carries, relative to the cancel the test sends.
enum class Stamp { none, before_cancel, after_cancel };

struct CancelCase {
    const char* name;
    Stamp stamp;
    bool starts_after_cancel;
    Outcome outcome;
    bool ran;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class AnalysisCancelTest : public testing::MediaTest, public ::testing::WithParamInterface<CancelCase> {
protected:
    // A child that marks its start, then waits until the test lets it end.
    fs::path waiting_child() {
        const fs::path program = temp() / "child";
        write_script(program, "touch '" + started().string() + "'\nwhile [ ! -e '" + release().string() +
                                  "' ]; do sleep 0.05; done");
        return program;
    }
    fs::path started() const { return temp() / "started"; }
    fs::path release() const { return temp() / "release"; }

    bool wait_for_start() const {
        return testing::wait_until([&] { return fs::exists(started()); });
    }
};

TEST_P(AnalysisCancelTest, StopsOnlyTheRunsOfWorkAskedForBeforeIt) {
    const CancelCase& c = GetParam();
    const fs::path program = waiting_child();
    // The stamp work gets when the page asks for it now, or just after the cancel.
    const AnalysisStamp now = current_analysis_stamp();
    std::optional<AnalysisStamp> stamp;
    if (c.stamp == Stamp::before_cancel) stamp = now;
    if (c.stamp == Stamp::after_cancel) stamp = now + 1;
    const auto run = [&] {
        AnalysisStampScope scope(stamp);
        return run_process(program, {}, std::chrono::seconds(120));
    };

    std::future<ProcessRun> running;
    if (!c.starts_after_cancel) {
        running = std::async(std::launch::async, run);
        ASSERT_TRUE(wait_for_start());
    }
    cancel_analysis_runs();
    if (c.starts_after_cancel) running = std::async(std::launch::async, run);
    // A run the cancel leaves alone ends when it is let go; a killed or
    // refused one has ended already.
    if (c.outcome == Outcome::finished) std::ofstream(release()) << "";
    const bool ended = running.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::ofstream(release()) << "";
    ASSERT_TRUE(ended) << "the run outlived the cancel";

    const ProcessRun result = running.get();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(fs::exists(started()), c.ran);
    if (c.outcome == Outcome::finished) {
        EXPECT_EQ(result.output.exit_code, 0);
    }
    if (c.outcome == Outcome::cancelled && !c.ran) {
        EXPECT_EQ(result.start_errno, ECANCELED);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AnalysisCancelTest,
    ::testing::Values(
        CancelCase{"RunningUnderAnOlderStampIsKilled", Stamp::before_cancel, false, Outcome::cancelled, true},
        CancelCase{"RunningUnderANewerStampRunsOn", Stamp::after_cancel, false, Outcome::finished, true},
        CancelCase{"RunningUnstampedRunsOn", Stamp::none, false, Outcome::finished, true},
        CancelCase{"StartUnderAnOlderStampIsRefused", Stamp::before_cancel, true, Outcome::cancelled, false},
        CancelCase{"StartUnderANewerStampRuns", Stamp::after_cancel, true, Outcome::finished, true},
        CancelCase{"StartUnstampedRuns", Stamp::none, true, Outcome::finished, true}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST(AnalysisStampScope, NestsAndRestoresTheOuterStamp) {
    EXPECT_EQ(AnalysisStampScope::current(), std::nullopt);
    {
        AnalysisStampScope outer(7);
        EXPECT_EQ(AnalysisStampScope::current(), 7u);
        {
            AnalysisStampScope inner(std::nullopt);
            EXPECT_EQ(AnalysisStampScope::current(), std::nullopt);
        }
        EXPECT_EQ(AnalysisStampScope::current(), 7u);
    }
    EXPECT_EQ(AnalysisStampScope::current(), std::nullopt);
}

}  // namespace
}  // namespace qv::media

namespace qv::media {
namespace {

class ProcessLimitsTest : public testing::MediaTest {};

// A child started with an address space is started as any other: the same
// input, outputs, inherited descriptors and start errors; only the limit
// it runs under differs.
TEST_F(ProcessLimitsTest, AChildWithAnAddressSpaceStartsAsAnyOther) {
    const fs::path program = temp() / "child";
    write_script(program, "cat; echo out; echo err >&2; ls /proc/self/fd | tr '\\n' ' ' >&2; ulimit -v; exit 3");
    const fs::path not_executable = temp() / "plain";
    std::ofstream(not_executable) << "echo never";
    const std::optional<std::uint64_t> address_spaces[] = {std::nullopt, std::uint64_t{512} << 20};
    for (const std::optional<std::uint64_t>& address_space : address_spaces) {
        SCOPED_TRACE(address_space ? "with an address space" : "without limits");
        const ProcessLimits limits{std::chrono::seconds(60), address_space};
        const ProcessRun run = run_process(program, {}, limits);
        ASSERT_EQ(run.outcome, ProcessRun::Outcome::finished);
        EXPECT_EQ(run.output.exit_code, 3);
        EXPECT_EQ(run.output.stdout_bytes,
                  "out\n" + (address_space ? std::to_string(*address_space / 1024) : std::string("unlimited")) + "\n");
        // Standard input, output and error, and the descriptor ls reads.
        EXPECT_EQ(run.output.stderr_bytes, "err\n0 1 2 3 ");
        EXPECT_GT(run.output.peak_memory_kib, 0);
        for (const fs::path& bad : {temp() / "missing", not_executable}) {
            const ProcessRun refused = run_process(bad, {}, limits);
            EXPECT_EQ(refused.outcome, ProcessRun::Outcome::not_started) << bad;
            EXPECT_EQ(refused.start_errno, bad == not_executable ? EACCES : ENOENT) << bad;
        }
    }
}

}  // namespace
}  // namespace qv::media
