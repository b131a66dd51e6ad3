// One child process started from an argument vector (never through a
// shell), with an empty standard input and both output pipes captured.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::media {

struct ProcessOutput {
    // The exit status; a process ended by a signal reports 128 + the signal,
    // as shells do.
    std::int32_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

struct ProcessRun {
    // stopped: ended or refused by stop_all_processes.
    enum class Outcome { finished, not_started, timed_out, stopped };
    Outcome outcome = Outcome::not_started;
    int start_errno = 0;  // set when not_started
    ProcessOutput output;  // set when finished
};

// Starts `program` with `args` (argv[0] is the program path), reads both
// pipes together so a child that fills one never stalls, and waits for it.
// A child still running after `time_limit` is killed and reaped.
ProcessRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds time_limit);

// For the exit: kills every child that run_process is waiting for and
// makes every later call end as stopped without starting anything.
void stop_all_processes();

}  // namespace qv::media
