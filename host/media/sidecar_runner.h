// Running FFmpeg and FFprobe: the installed copy first, and the program of
// the same name on the search path when the installed copy cannot be
// executed or its loader fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "media/process_run.h"

namespace qv::media {

using SidecarOutput = ProcessOutput;

// Long enough for the light video of the longest accepted recording on a
// slow machine; it only stops a side program that hangs.
inline constexpr std::chrono::milliseconds kSidecarTimeLimit = std::chrono::hours(1);

// FFmpeg on one picture (a crop, an import), on one thread: an 8K frame
// takes it to about 700 MB of address space, most of it its libraries. A
// picture whose size no header told cannot take it further, and one that
// decodes far slower than an 8K frame is stopped.
inline constexpr std::uint64_t kPictureRunAddressSpace = std::uint64_t{1} << 30;
inline constexpr ProcessLimits kPictureRunLimits{std::chrono::minutes(2), kPictureRunAddressSpace};

// Runs `program` with `args`. A run that took place is a success whatever
// its exit code; the caller tests it and builds its error with
// failure_message. Fails with the start errors of the installed program or
// the fallback, or when a run outlives `time_limit`.
Result<SidecarOutput> run_sidecar(const std::string& tool_label, const std::filesystem::path& program,
                                  const std::string& fallback_name, const std::vector<std::string>& args,
                                  std::chrono::milliseconds time_limit = kSidecarTimeLimit);
// The same with the installed program and the fallback each under `limits`.
Result<SidecarOutput> run_sidecar(const std::string& tool_label, const std::filesystem::path& program,
                                  const std::string& fallback_name, const std::vector<std::string>& args,
                                  const ProcessLimits& limits);

// "{label}: exit={code} detail={trimmed stderr, else stdout, else a note}",
// with a hint appended when the output shows that the loader failed.
std::string failure_message(const std::string& label, const SidecarOutput& output);

// Where the fallback program lies: the folder of the running executable,
// then each absolute folder of PATH; never the current folder.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name);

}  // namespace qv::media
