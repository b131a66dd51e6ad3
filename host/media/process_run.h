// One child process started from an argument vector (never through a
// shell), with an empty standard input and both output pipes captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::media {

struct ProcessOutput {
    // The exit status; a process ended by a signal reports 128 + the signal,
    // as shells do.
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
    // The most memory the child had resident at once, in KiB.
    std::int64_t peak_memory_kib = 0;
};

// What a child may take. A child past its address space fails its
// allocations and ends; one past its time is killed.
struct ProcessLimits {
    std::chrono::milliseconds time;
    std::optional<std::uint64_t> address_space_bytes;
};

struct ProcessRun {
    // stopped: ended or refused by stop_all_processes; cancelled: ended or
    // refused by cancel_analysis_runs.
    enum class Outcome { finished, not_started, timed_out, stopped, cancelled };
    Outcome outcome = Outcome::not_started;
    int start_errno = 0;  // set when not_started
    ProcessOutput output;  // set when finished
};

// Starts `program` with `args` (argv[0] is the program path), reads both
// pipes together so a child that fills one never stalls, and waits for it.
// A child still running after `time_limit` is killed and reaped.
ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds time_limit);
// The same under `limits`: the address space is set in the child before
// the program starts, so not one allocation of it goes past.
ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const ProcessLimits& limits);

// For the exit: kills every child that run_process is waiting for and
// makes every later call end as stopped without starting anything.
void stop_all_processes();

// Analysis work is stamped with the number of analysis cancels there had
// been when the page asked for it. A cancel stops every side program of
// older work at once and refuses the ones it would start later, so the
// user's next analysis does not compete with the abandoned one. Work
// without a stamp (a probe, a crop, an image import) is never stopped by it.
using AnalysisStamp = std::uint64_t;

// The stamp for work the page asks for now.
AnalysisStamp current_analysis_stamp();

// True when an analysis cancel came after the work with this stamp was asked for.
bool analysis_cancelled_since(AnalysisStamp stamp);

// Kills every side program run under an older stamp and refuses their
// later starts; runs without a stamp and the exit path are left alone.
void cancel_analysis_runs();

// For the duration of its scope, run_process on this thread runs under
// `stamp` (nothing: unstamped). The per-thread value spares every media
// signature a stamp parameter; run_indexed hands it on to its helper
// threads, and the dispatcher sets it around a command's body.
class AnalysisStampScope {
public:
    explicit AnalysisStampScope(std::optional<AnalysisStamp> stamp);
    ~AnalysisStampScope();
    AnalysisStampScope(const AnalysisStampScope&) = delete;
    AnalysisStampScope& operator=(const AnalysisStampScope&) = delete;

    // The stamp runs on this thread carry now.
    static std::optional<AnalysisStamp> current();

private:
    std::optional<AnalysisStamp> outer_;
};

}  // namespace qv::media
