// Side-program runs of one request, several at a time: a request for many
// images spends most of its time starting FFmpeg and decoding up to each
// time, work that the machine's cores can share. Every run is the same
// command it would be alone, so the outputs are byte for byte the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::media {

// One run; an error text fails the request.
using IndexedRun = std::function<std::optional<std::string>(std::size_t index)>;

struct RunFailure {
    std::size_t index;
    std::string text;
};

// What one FFmpeg picture run decoding a 1920x1080 recording on one thread
// takes, a little over.
inline constexpr std::uint64_t kTypicalRunBytes = std::uint64_t{96} << 20;

// What the side-by-side runs of one request may take together: a quarter of
// the memory available when the request starts, so that the app's process
// tree stays within that share plus its own size however large the machine
// or the recording. Where the available memory does not read, a budget
// that keeps an analysis within 1 GiB on any machine the app runs on.
inline constexpr std::uint64_t kAvailableShareDivisor = 4;
inline constexpr std::uint64_t kUnknownMemoryBudget = std::uint64_t{384} << 20;

// How many runs of `bytes_per_run` fit `cores` and the share of
// `available_bytes` (nothing: unknown); at least one, at most `cores`.
std::size_t side_by_side_runs(std::size_t cores, std::optional<std::uint64_t> available_bytes,
                              std::uint64_t bytes_per_run);

// side_by_side_runs for the cores this process may use and the memory
// available now.
std::size_t parallel_limit(std::uint64_t bytes_per_run);

// Runs run(0) to run(count - 1), starting them in index order on up to
// `most_at_once` threads. Once one fails no further run starts; the failure
// with the lowest index is returned, as a run one after another would have
// stopped there. The exit path and an analysis cancel stop the runs through
// their side programs; the helper threads run under the caller's stamp.
std::optional<RunFailure> run_indexed(std::size_t count, const IndexedRun& run,
                                      std::size_t most_at_once = parallel_limit(kTypicalRunBytes));

}  // namespace qv::media
