/*
 * Walks a ZIP archive entry by entry and streams the decoded data to a sink, within limits on
 * entry count and output size. Opening sets a UTF-8 locale, fixes the output budget, collects the
 * ambiguous names with libzip and then reads the first header with libarchive. After that
 * next_entry moves the current entry forward and read_entry decodes it, so data has to be read
 * before the next step. All reads draw on one shared budget, and the current entry pointer is null
 * whenever there is nothing to read.
 */
#include "projects/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>
#include <zlib.h>

namespace qv::projects {

namespace {

// libarchive gives null when it has recorded no text, and a std::string cannot be built from that.
std::string archive_text(struct archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown archive error";
}

// libarchive finds no format in an archive that is only its end record
// (what a ZIP writer makes of no entries), yet that is a valid archive.
// The record is 22 bytes plus a comment whose length it gives.
bool is_empty_zip(int fd, std::uint64_t size) {
    unsigned char record[22];
    // The comment length is a 16-bit field, so such a file has 22 to 65557 bytes.
    if (size < sizeof record || size > sizeof record + 0xFFFF) return false;
    // pread leaves the descriptor's offset where it was for the readers that follow.
    if (::pread(fd, record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) return false;
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    bool no_entries = true;
    for (int i = 4; i < 20; ++i) no_entries = no_entries && record[i] == 0;
    // The length is little-endian: bytes 5 and 0 mean a comment of 5 bytes, so the file must be 27
    // bytes long.
    const std::uint64_t comment = record[20] | record[21] << 8;
    return signature && no_entries && size == sizeof record + comment;
}

// Whole multiples of 1 MiB are shortened: 268435456 gives "256 MiB", while 1000 gives "1000
// bytes".
std::string size_text(std::uint64_t bytes) {
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The name libarchive shows for a stored name, as far as "\" goes.
std::optional<std::string> turned_name(std::string_view stored) {
    // A name that already holds "/" is shown unchanged, so "a/b\c" yields nothing while "a\b"
    // yields "a/b".
    if (stored.find('/') != std::string_view::npos || stored.find('\\') == std::string_view::npos) {
        return std::nullopt;
    }
    std::string shown(stored);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    return shown;
}

}  // namespace

// The stored names of the directory, read with libzip from a copy of the
// descriptor, whose shared offset is put back. An archive libzip cannot read
// yields none, and names are taken as libarchive shows them.
std::map<std::string, std::set<std::uint32_t>> ZipReader::read_turned_names(int fd) {
    std::map<std::string, std::set<std::uint32_t>> names;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    int error = 0;
    // On success libzip owns the copied descriptor and zip_discard closes it; on failure it is
    // still ours to close.
    zip_t* zip = zip_fdopen(copy, 0, &error);
    if (zip == nullptr) {
        ::close(copy);
        ::lseek(fd, offset, SEEK_SET);
        return names;
    }
    std::vector<std::pair<std::string, std::uint32_t>> stored;
    const zip_int64_t count = std::min<zip_int64_t>(zip_get_num_entries(zip, 0), kMaxZipEntries);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t info;
        zip_stat_init(&info);
        // The raw flag asks for the name bytes without any conversion, so they can be compared
        // with what libarchive shows.
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &info) != 0 || info.name == nullptr) {
            continue;
        }
        stored.emplace_back(info.name, (info.valid & ZIP_STAT_CRC) != 0 ? info.crc : 0);
        // Indexing creates an empty set for the shown name, which by itself records that some
        // entry was turned into it.
        if (std::optional<std::string> shown = turned_name(info.name)) names[*shown];
    }
    // This needs a second pass because "a/b" may come before "a\b" in the directory. With both
    // present and a CRC of 7 for "a/b", the result is "a/b" with {7}; with "a\b" alone the set
    // stays empty.
    for (const auto& [name, crc] : stored) {
        if (auto shown = names.find(name); shown != names.end()) shown->second.insert(crc);
    }
    zip_discard(zip);
    ::lseek(fd, offset, SEEK_SET);
    return names;
}

Result<std::unique_ptr<ZipReader>> ZipReader::open(int fd) {
    std::unique_ptr<ZipReader> reader(new ZipReader());

    // libarchive converts entry names through the calling thread's locale;
    // a UTF-8 locale keeps non-ASCII names intact.
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // uselocale acts on the calling thread and lasts until the destructor, so a reader has to be
    // opened, used and destroyed on one thread.
    if (utf8 != static_cast<locale_t>(0)) {
        reader->utf8_locale_ = utf8;
        reader->saved_locale_ = ::uselocale(utf8);
    }

    struct stat info;
    const std::uint64_t archive_bytes =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // A 10 MiB archive may decode to 256 + 100 * 10 = 1256 MiB in all. If fstat fails the size
    // counts as 0 and only the floor remains.
    reader->budget_bytes_ = kExpansionFloorBytes + kMaxExpansion * archive_bytes;

    if (is_empty_zip(fd, archive_bytes)) {
        // archive_ stays null on this path, and at_end_ keeps next_entry from using it.
        reader->at_end_ = true;
        return reader;
    }
    reader->turned_names_ = read_turned_names(fd);
    reader->archive_ = archive_read_new();
    if (reader->archive_ == nullptr) return make_error("out of memory");
    archive_read_support_format_zip_seekable(reader->archive_);
    if (archive_read_open_fd(reader->archive_, fd, 1 << 20) != ARCHIVE_OK) {
        // The text is copied into the result before the reader is destroyed and frees the archive
        // that holds it.
        return make_error(archive_text(reader->archive_));
    }
    // The seekable reader takes in the whole central directory with the
    // first header, so a damaged directory shows here and not mid-load.
    int status = archive_read_next_header(reader->archive_, &reader->current_);
    if (status == ARCHIVE_EOF) {
        reader->at_end_ = true;
    } else if (status < ARCHIVE_WARN) {
        return make_error(archive_text(reader->archive_));
    } else {
        // The first header is already read. Without this flag next_entry would advance past it and
        // the first entry would be lost.
        reader->first_pending_ = true;
    }
    return reader;
}

// The thread must leave the UTF-8 locale before that locale is freed, hence the order of the last
// two calls.
ZipReader::~ZipReader() {
    if (archive_ != nullptr) archive_read_free(archive_);
    if (utf8_locale_ != static_cast<locale_t>(0)) {
        ::uselocale(saved_locale_);
        ::freelocale(utf8_locale_);
    }
}

Result<std::optional<ZipEntry>> ZipReader::next_entry() {
    if (first_pending_) {
        first_pending_ = false;
    } else if (!at_end_) {
        int status = archive_read_next_header(archive_, &current_);
        if (status == ARCHIVE_EOF) {
            at_end_ = true;
        } else if (status < ARCHIVE_WARN) {
            // With no current entry, a read_entry call after this error reports "no entry" and
            // does not touch a stale header.
            current_ = nullptr;
            return make_error(archive_text(archive_));
        }
    }
    if (at_end_) {
        current_ = nullptr;
        return std::optional<ZipEntry>();
    }
    // Counting comes before the test, so entry 65535 is still returned and the next one fails.
    if (++entries_seen_ > kMaxZipEntries) {
        current_ = nullptr;
        return make_error("the archive holds more than " + std::to_string(kMaxZipEntries) +
                          " entries");
    }
    ZipEntry entry;
    const char* name = archive_entry_pathname(current_);
    entry.name = name != nullptr ? name : "";
    current_doubt_ = nullptr;
    if (auto shown = turned_names_.find(entry.name); shown != turned_names_.end()) {
        // An empty set means no entry is stored under the shown name, so this one was turned.
        // Replacing every "/" restores it exactly, because only names without any "/" are
        // recorded.
        if (shown->second.empty()) {
            std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        } else {
            // The pointer stays valid because turned_names_ does not change after open.
            current_doubt_ = &shown->second;
        }
    }
    entry.regular_file = archive_entry_filetype(current_) == AE_IFREG;
    if (archive_entry_size_is_set(current_) && archive_entry_size(current_) >= 0) {
        entry.declared_size = static_cast<std::uint64_t>(archive_entry_size(current_));
    }
    return std::optional<ZipEntry>(std::move(entry));
}

std::optional<EntryError> ZipReader::read_entry(const EntrySink& sink, std::uint64_t max_bytes) {
    if (current_ == nullptr) return EntryError{EntryFailure::unopenable, "no entry"};
    if (archive_entry_is_encrypted(current_)) {
        return EntryError{EntryFailure::unopenable, "Encrypted file is unsupported"};
    }
    // When both limits are equal, the error text names the caller's.
    const std::uint64_t limit = std::min(max_bytes, budget_bytes_);
    const std::string too_large =
        limit == max_bytes ? "the entry holds more than " + size_text(limit)
                           : "the archive's entries expand to more than " +
                                 std::to_string(kMaxExpansion) + " times its size";
    // A declared size over the limit is refused before anything is decoded; the running total
    // below covers sizes that are absent or too low.
    if (archive_entry_size_is_set(current_) &&
        static_cast<std::uint64_t>(archive_entry_size(current_)) > limit) {
        return EntryError{EntryFailure::too_large, too_large};
    }

    std::vector<char> buffer(1 << 18);
    std::uint64_t total = 0;
    uLong crc = ::crc32(0, nullptr, 0);
    for (bool first = true;; first = false) {
        la_ssize_t n = archive_read_data(archive_, buffer.data(), buffer.size());
        if (n == 0) {
            // The CRC is known only at the end, when the sink has already received every piece. A
            // caller must therefore discard what it gathered when this returns `misnamed`.
            if (current_doubt_ == nullptr || current_doubt_->contains(static_cast<std::uint32_t>(crc))) {
                return std::nullopt;
            }
            return EntryError{EntryFailure::misnamed, "the entry is stored under a name with \"\\\""};
        }
        if (n < 0) {
            // A method the reader lacks fails the very first read and
            // leaves the archive usable; everything else is damage.
            EntryFailure kind = first && n == ARCHIVE_FAILED ? EntryFailure::unopenable
                                                             : EntryFailure::damaged;
            return EntryError{kind, archive_text(archive_)};
        }
        total += static_cast<std::uint64_t>(n);
        // This test comes before the subtraction below: the total never passes a limit that was at
        // most the budget, so the unsigned budget cannot wrap.
        if (total > limit) return EntryError{EntryFailure::too_large, too_large};
        if (current_doubt_ != nullptr) {
            crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        }
        budget_bytes_ -= static_cast<std::uint64_t>(n);
        // The piece points into a buffer that the next read overwrites, so a sink that keeps data
        // must copy it.
        if (auto error = sink(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            return EntryError{EntryFailure::sink_failed, *error};
        }
    }
}

Result<std::string> ZipReader::read_entry_bytes(std::uint64_t max_bytes, EntryFailure* kind) {
    std::string bytes;
    // One allocation of the claimed size, not a doubling past it; a lying
    // claim only costs a reallocation.
    if (current_ != nullptr && archive_entry_size_is_set(current_) && archive_entry_size(current_) >= 0 &&
        static_cast<std::uint64_t>(archive_entry_size(current_)) <= std::min(max_bytes, budget_bytes_)) {
        bytes.reserve(static_cast<size_t>(archive_entry_size(current_)));
    }
    std::optional<EntryError> error = read_entry(
        [&](std::string_view piece) -> std::optional<std::string> {
            bytes.append(piece);
            return std::nullopt;
        },
        max_bytes);
    // Bytes gathered before a failure are dropped, and `kind` is written only on failure.
    if (!error) return bytes;
    if (kind != nullptr) *kind = error->kind;
    return make_error(error->text);
}

}  // namespace qv::projects
