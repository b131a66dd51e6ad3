/*
 * Walks an archive's entries in directory order to pull out its JSON texts and to judge whether
 * its images may be unpacked. A load's texts are read in one pass and the image sizes are added up
 * in a second pass with a new reader, since a reader only moves forward and the first pass stops
 * early. Failures of single entries are kept as states until take_text turns them into the user's
 * message. The image name rule decides both the extracted file name and which entries count
 * towards the size limits.
 */
#include "projects/archive_entries.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "common/files.h"
#include "common/utf8_text.h"
#include "media/image_id.h"

namespace qv::projects {

Result<std::vector<TextEntry>> read_text_entries(ZipReader& reader,
                                                 const std::vector<std::string>& names) {
    // Each slot starts as missing and answers the name at the same index; `remaining` counts the
    // names not met yet.
    std::vector<TextEntry> found(names.size());
    size_t remaining = names.size();
    while (remaining > 0) {
        Result<std::optional<ZipEntry>> entry = reader.next_entry();
        if (!entry) return entry.error();
        if (!*entry) break;
        for (size_t i = 0; i < names.size(); ++i) {
            // A slot that is no longer missing is passed over, so of two entries with one name the
            // first counts.
            if (found[i].state != TextEntry::State::missing || (*entry)->name != names[i]) continue;
            // Counted before the read, so a damaged entry also settles its name: a good
            // "meta.json" after a damaged one is not used.
            --remaining;
            // Tells an entry that cannot be opened at all from one whose data is bad; take_text
            // reports the first as not found.
            EntryFailure failure = EntryFailure::damaged;
            Result<std::string> bytes = reader.read_entry_bytes(kMaxJsonBytes, &failure);
            if (!bytes) {
                found[i].state = failure == EntryFailure::unopenable ? TextEntry::State::unopenable
                                                                     : TextEntry::State::read_failed;
                found[i].text = bytes.message();
            } else if (auto error = utf8_error(*bytes)) {
                found[i] = {TextEntry::State::read_failed, *error};
            } else {
                found[i] = {TextEntry::State::read, std::move(*bytes)};
            }
            break;
        }
    }
    return found;
}

namespace {

// The page parses both texts while the window waits, so one that nests too
// deeply is refused here as unreadable, before any image is unpacked.
Result<std::string> take_text(TextEntry& entry, const std::string& name) {
    switch (entry.state) {
    case TextEntry::State::read:
        if (auto out_of_bounds = json_bounds_error(entry.text)) {
            return wrap_error(name + "の読み込みに失敗しました", *out_of_bounds);
        }
        return std::move(entry.text);
    case TextEntry::State::read_failed:
        return wrap_error(name + "の読み込みに失敗しました", entry.text);
    // Covers both missing and unopenable.
    default:
        return make_error(name + "が見つかりません");
    }
}

}  // namespace

Result<ProjectTexts> read_loadable_texts(int fd) {
    // The descriptor may have been read before, as import_project does for the summary, so its
    // offset is set back first.
    if (::lseek(fd, 0, SEEK_SET) != 0) return wrap_error("ZIPファイルの読み込みに失敗しました", os_error_text(errno));
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(fd);
    if (!reader) return wrap_error("ZIPファイルの読み込みに失敗しました", reader.message());
    // The order of the names fixes the indexes used below: 0 is project.json, 1 is meta.json.
    Result<std::vector<TextEntry>> entries = read_text_entries(**reader, {"project.json", "meta.json"});
    if (!entries) return wrap_error("ZIPファイルの読み込みに失敗しました", entries.message());
    Result<std::string> project = take_text((*entries)[0], "project.json");
    if (!project) return project.error();
    Result<std::string> meta = take_text((*entries)[1], "meta.json");
    if (!meta) return meta.error();

    // The shape is the whole directory's, read from its start again.
    if (::lseek(fd, 0, SEEK_SET) != 0) return wrap_error("ZIPファイルの読み込みに失敗しました", os_error_text(errno));
    Result<std::unique_ptr<ZipReader>> again = ZipReader::open(fd);
    if (!again) return wrap_error("ZIPファイルの読み込みに失敗しました", again.message());
    if (Status s = check_loadable_shape(**again); !s) return wrap_error("ZIPファイルの読み込みに失敗しました", s.message());
    return ProjectTexts{std::move(*project), std::move(*meta)};
}

Status check_loadable_shape(ZipReader& reader) {
    const std::uint64_t budget = reader.budget_bytes();
    std::uint64_t image_bytes = 0;
    for (;;) {
        Result<std::optional<ZipEntry>> entry = reader.next_entry();
        if (!entry) return entry.error();
        if (!*entry) return ok_status();
        if (!(*entry)->regular_file || !image_file_name((*entry)->name)) continue;
        // An entry that declares no size adds nothing to the sum.
        const std::uint64_t size = (*entry)->declared_size.value_or(0);
        if (size > kMaxImageBytes) {
            return make_error((*entry)->name + ": the entry holds more than " +
                              std::to_string(kMaxImageBytes >> 20) + " MiB");
        }
        // Each size is at most 256 MiB by now and the sum is checked after every addition, so it
        // cannot wrap around.
        image_bytes += size;
        if (image_bytes > budget) {
            return make_error("the archive's entries expand to more than " + std::to_string(kMaxExpansion) +
                              " times its size");
        }
    }
}

std::optional<std::string> image_file_name(std::string_view entry_name) {
    if (!entry_name.starts_with("images/") || !entry_name.ends_with(".png") ||
        entry_name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    // The prefix guarantees a "/", and ".png" holds none, so the part after the last "/" has at
    // least the 4 characters removed below: "images/sub/deeper/y.png" gives "y.png" and the id
    // "y".
    std::string_view file = entry_name.substr(entry_name.rfind('/') + 1);
    // The screenshot commands take no other id; "\\" and ":" are refused by
    // it, so no file lands outside the folder.
    if (!media::is_valid_image_id(file.substr(0, file.size() - 4)) || file.size() > NAME_MAX) return std::nullopt;
    return std::string(file);
}

}  // namespace qv::projects
