/*
 * Copies wanted pictures out of an archive, one after another, into a single scratch file and
 * remembers each one's offset and size by image id. take() walks the archive once and lets
 * append_entry write at the current end, which moves forward only when the entry read as a whole
 * PNG. size() and open() then work from the recorded spans and never go back to the archive.
 */
#include "projects/kept_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/files.h"
#include "common/pending_file.h"
#include "media/png_facts.h"
#include "projects/archive_entries.h"
#include "projects/opened_pictures.h"
#include "projects/zip_reader.h"

namespace qv::projects {

namespace {

// Writes the current entry into the file at `end`: its size when it reads as
// a whole PNG, nothing when it does not; an error is the system's.
Result<std::optional<std::uint64_t>> append_entry(ZipReader& reader, int fd, std::uint64_t end) {
    media::PngChunkCheck png;
    std::uint64_t at = end;
    std::optional<EntryError> failure = reader.read_entry(
        [&](std::string_view piece) -> std::optional<std::string> {
            png.feed(piece);
            // A picture already known to be bad is read on without being written; png.fault()
            // turns it into "nothing kept" afterwards.
            if (png.failed()) return std::nullopt;
            while (!piece.empty()) {
                const ssize_t n = ::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return os_error_text(errno);
                piece.remove_prefix(static_cast<size_t>(n));
                at += static_cast<std::uint64_t>(n);
            }
            return std::nullopt;
        },
        kMaxImageBytes);
    if (failure && failure->kind == EntryFailure::sink_failed) return make_error(failure->text);
    if (failure || png.fault()) return std::optional<std::uint64_t>();
    return std::optional<std::uint64_t>(at - end);
}

}  // namespace

Result<KeptPictures> KeptPictures::take(int archive_fd, int folder_fd, const std::set<std::string>& image_ids) {
    Result<UniqueFd> file = scratch_file_in(folder_fd);
    if (!file) return file.error();
    KeptPictures kept(std::move(*file));
    if (image_ids.empty() || ::lseek(archive_fd, 0, SEEK_SET) != 0) return kept;
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(archive_fd);
    if (!reader) return kept;

    std::set<std::string> from_main;
    std::uint64_t end = 0;
    for (;;) {
        Result<std::optional<ZipEntry>> entry = (*reader)->next_entry();
        // A listing that breaks off ends the walk like its proper end does: the pictures copied so
        // far are kept.
        if (!entry || !*entry) break;
        std::optional<std::string> name = image_file_name((*entry)->name);
        if (!name || !(*entry)->regular_file) continue;
        const std::string id = name->substr(0, name->size() - 4);
        const bool is_main = (*entry)->name.starts_with("images/main/");
        // The first main entry that reads is final for its id. A candidate is taken only while the
        // id has no picture, and a main entry may still replace it.
        if (!image_ids.contains(id) || from_main.contains(id) || (!is_main && kept.spans_.contains(id))) continue;
        Result<std::optional<std::uint64_t>> size = append_entry(**reader, kept.file_.get(), end);
        if (!size) return size.error();
        if (!*size) continue;
        // A replaced candidate's bytes stay in the file with no span pointing at them: after a
        // candidate of 100 bytes, a main picture of 300 gets offset 100 and end becomes 400. An
        // entry that was not kept leaves end alone, so the next one overwrites its bytes.
        kept.spans_[id] = {end, **size};
        end += **size;
        if (is_main) from_main.insert(id);
    }
    return kept;
}

std::optional<std::uint64_t> KeptPictures::size(const std::string& image_id) const {
    auto span = spans_.find(image_id);
    if (span == spans_.end()) return std::nullopt;
    return span->second.size;
}

Result<UniqueFd> KeptPictures::open(const std::string& image_id) const {
    auto span = spans_.find(image_id);
    if (span == spans_.end()) return make_error(image_id + ": no kept picture");
    // Placed at the picture; the writer stops after the size it was given.
    return descriptor_at(file_.get(), span->second.offset);
}

}  // namespace qv::projects
