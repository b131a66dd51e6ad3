// Writes a ZIP archive into a file the caller opened, through libzip.
//
// Every entry gets the time it is given as a DOS date and time, the Unix
// mode 0o100644 in its external attributes, its name in UTF-8 (with the
// language-encoding flag only when the name is not plain ASCII) and no
// extra field, comment or encryption. Nothing reaches the file before
// finish(): libzip writes all entries then, opening and reading stored
// entries one at a time, so no image is held in memory and no more than one
// source file is open at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

struct zip;

namespace qv::projects {

struct DosTimestamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// The UTC calendar time in DOS form; a time outside the DOS range (the years
// 1980 to 2107) becomes 1980-01-01 00:00:00.
DosTimestamp dos_timestamp_utc(std::chrono::system_clock::time_point when);

// Entry sizes from here on need ZIP64 fields, which the archives never carry.
inline constexpr std::uint64_t kMaxZipEntryBytes = 0xFFFFFFFFull - 1;

class ZipWriter {
public:
    // Errors are libzip's texts.
    static Result<std::unique_ptr<ZipWriter>> start(int fd);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A deflated entry (level 6) holding `text`, which must stay alive until
    // finish() returns. Fails when the writer refuses the name.
    Status add_deflated_text(const std::string& name, std::string_view text, DosTimestamp when);

    // Opens an entry's data when finish() writes it; an error fails finish()
    // with its text.
    using EntryOpener = std::function<Result<UniqueFd>()>;

    // A stored entry of `size` bytes, read from what `open` gives during
    // finish(). Fails when the writer refuses the name (one already in the
    // archive).
    Status add_stored_stream(const std::string& name, EntryOpener open, std::uint64_t size, DosTimestamp when);

    std::uint64_t entry_count() const;

    // Writes the entries and the central directory, then flushes the file
    // to disk. The writer is spent afterwards, whatever the outcome.
    Status finish();

    struct Sink;

private:
    ZipWriter() = default;
    Status set_entry_fields(std::int64_t index, std::int32_t method, DosTimestamp when);

    std::unique_ptr<Sink> sink_;
    // Why an entry's data could not be opened or read, which libzip's own
    // error code cannot carry.
    std::string stream_failure_;
    ::zip* archive_ = nullptr;
};

}  // namespace qv::projects
