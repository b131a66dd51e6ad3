/*
 * Proves that stop_commands kills running side programs and keeps waiting ones from starting. The
 * fake ffmpeg writes its process id to a log and then sleeps, so the log shows what was started
 * and when no more follows. The scenario runs in a death-test child, which reports only through
 * its exit code: 0 for success, 1 through fail.
 */
#include "app/exit_stop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "media/media_commands.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::app {
namespace {

class ExitStopTest : public media::testing::MediaTest {};

// A log that does not exist yet gives an empty list, so this can be polled before the first
// program has written.
std::vector<long> started_pids(const fs::path& log) {
    std::vector<long> pids;
    std::ifstream in(log);
    for (long pid; in >> pid;) pids.push_back(pid);
    return pids;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// Runs in a child process: stopping is for good, for the whole process.
[[noreturn]] void close_during_runs(const AppHandle& app, const fs::path& video, const fs::path& log) {
    WorkerPool tasks(2);
    WorkerPool in_order(1);
    const CommandRunners runners{tasks, in_order};
    // One command with thirty runs of its own, and more commands queued
    // behind it: every run is a side program that would sleep a minute.
    std::vector<double> times;
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) {
        times.push_back(i * 10.0);
        ids.push_back("img_" + std::to_string(i));
    }
    tasks.spawn([&] { (void)media::extract_screenshots(app, video.string(), "s", times, ids); });
    for (int i = 0; i < 4; ++i) {
        tasks.spawn([&] { (void)media::extract_audio(app, video.string(), "s", 0, 1); });
    }
    if (!media::testing::wait_until([&] { return !started_pids(log).empty(); })) fail("no side program started");
    // The 30 second limit is shorter than the fake's 60 second sleep, so the workers cannot end in
    // time merely because the programs finished by themselves.
    if (!stop_commands(runners, std::chrono::steady_clock::now() + std::chrono::seconds(30))) {
        fail("a command outlived the stop");
    }
    const std::vector<long> started = started_pids(log);
    // Gives a run that slipped past the stop time to write its id to the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (started_pids(log).size() != started.size()) fail("a run started after the stop");
    for (long pid : started) {
        // Signal 0 is not delivered; it only asks whether the process exists. One that was killed
        // but not yet reaped still counts as existing.
        if (::kill(static_cast<pid_t>(pid), 0) == 0) fail("side program " + std::to_string(pid) + " still runs");
    }
    std::exit(0);
}

TEST_F(ExitStopTest, QueuedRunsNeverStartAndRunningOnesAreKilledTogether) {
    // This style runs the test binary anew for the child instead of only forking, which suits a
    // child that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path log = temp() / "started.txt";
    // exec replaces the shell with sleep under the same process id, so the id written by $$ is the
    // one to be killed.
    const AppHandle app = fake_ffmpeg("echo $$ >> '" + log.string() + "'; exec sleep 60");
    const fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "not read by the fake";
    EXPECT_EXIT(close_during_runs(app, video, log), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::app
