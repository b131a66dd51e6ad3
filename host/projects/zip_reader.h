// Reads the entries of a ZIP archive through libarchive, which decodes the
// methods archives written elsewhere may use: stored, deflate, bzip2, LZMA,
// XZ and zstd.
//
// Archives are outside input (the user imports them), so the reader bounds
// what one archive can make it do: at most kMaxZipEntries entries, and in
// all at most kMaxExpansion times the archive's size (plus a floor) of
// decoded data. Entry names are decoded as UTF-8 whatever the process
// locale is.
//
// Entry names are the names as stored. libarchive shows a name that holds
// "\" and no "/" with "/" in place of each "\", which can make it another
// entry's name ("images\main\a.png" would pass for "images/main/a.png").
// The reader reads the stored names of the directory with libzip as well:
// an entry shown under such a name is given its stored name back; where an
// entry is stored under the shown name too, the data tells them apart once
// read (by its CRC-32), and reading a turned one fails as `misnamed`.
#pragma once

#include <locale.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"

struct archive;
struct archive_entry;

namespace qv::projects {

inline constexpr std::uint64_t kMaxZipEntries = 65535;
inline constexpr std::uint64_t kMaxExpansion = 100;
inline constexpr std::uint64_t kExpansionFloorBytes = 256ull << 20;

struct ZipEntry {
    std::string name;           // as stored, UTF-8 when the archive says so
    bool regular_file = false;  // false for folders, links and other kinds
    // The size the directory claims for the data, when it gives one.
    std::optional<std::uint64_t> declared_size;
};

// Why reading an entry's data failed.
enum class EntryFailure {
    unopenable,  // encrypted, or a compression method the reader lacks
    damaged,     // bad data or a checksum mismatch
    sink_failed, // the sink refused a piece; the text is the sink's
    too_large,   // over the caller's limit or the archive's budget
    misnamed,    // stored under another name, one the reader shows as this one
};

struct EntryError {
    EntryFailure kind;
    std::string text;
};

// Receives an entry's data piece by piece; an error text stops the read.
using EntrySink = std::function<std::optional<std::string>(std::string_view piece)>;

class ZipReader {
public:
    // Reads the archive's directory from an open file; the caller keeps
    // the descriptor open while the reader lives. Errors are the reader's
    // text. A valid archive without entries reads as one.
    static Result<std::unique_ptr<ZipReader>> open(int fd);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The next entry in directory order, nothing after the last one.
    Result<std::optional<ZipEntry>> next_entry();

    // Streams the data of the entry that next_entry() returned last.
    std::optional<EntryError> read_entry(const EntrySink& sink, std::uint64_t max_bytes);

    // The whole entry as bytes.
    Result<std::string> read_entry_bytes(std::uint64_t max_bytes, EntryFailure* kind = nullptr);

private:
    ZipReader() = default;

    // For each name that some entry stored with "\" is shown as: the
    // CRC-32s of the entries stored under that very name.
    static std::map<std::string, std::set<std::uint32_t>> read_turned_names(int fd);
    std::map<std::string, std::set<std::uint32_t>> turned_names_;
    // The current entry's, when its data must tell what it is.
    const std::set<std::uint32_t>* current_doubt_ = nullptr;

    struct archive* archive_ = nullptr;
    struct archive_entry* current_ = nullptr;
    locale_t utf8_locale_ = static_cast<locale_t>(0);
    locale_t saved_locale_ = static_cast<locale_t>(0);
    bool first_pending_ = false;
    bool at_end_ = false;
    std::uint64_t entries_seen_ = 0;
    std::uint64_t budget_bytes_ = 0;

public:
    // What the reader lets all entries of this archive decode to.
    std::uint64_t budget_bytes() const { return budget_bytes_; }
};

}  // namespace qv::projects
