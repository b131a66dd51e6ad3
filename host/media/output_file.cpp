/*
 * Carries a side program's output from reservation to its final folder. A name is first created
 * empty, so size zero later means nothing was written; after the program has run, the file is
 * checked and then renamed into place, and its identity is checked again on arrival.
 */
#include "media/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/unique_fd.h"

namespace qv::media {

namespace {

// Removes whatever entry is at the name: a link itself, never its target.
void remove_entry(const std::filesystem::path& pinned_file) {
    // On Linux unlink answers EISDIR for a folder, which needs rmdir instead.
    if (::unlink(pinned_file.c_str()) != 0 && errno == EISDIR) ::rmdir(pinned_file.c_str());
}

void remove_entry_in(const OpenedFolder& folder, const std::string& name) {
    if (::unlinkat(folder.fd.get(), name.c_str(), 0) != 0 && errno == EISDIR) {
        ::unlinkat(folder.fd.get(), name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

std::optional<std::string> reserve_output(const std::filesystem::path& pinned_file) {
    UniqueFd fd(::open(pinned_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> reserve_numbered_outputs(const std::string& pinned_prefix, std::size_t count) {
    // Stops at the first name that fails and leaves the files already made; a count of 0 makes
    // none.
    for (std::size_t n = 1; n <= count; ++n) {
        if (auto failure = reserve_output(pinned_prefix + std::to_string(n) + ".png")) return failure;
    }
    return std::nullopt;
}

bool is_written_output(const std::filesystem::path& pinned_file) {
    const OpenedFile file = open_regular_file_at(pinned_file);
    // A missing name needs no removal, and an empty regular file stays in place though the answer
    // is false.
    if (!file.ok() && !file.missing) remove_entry(pinned_file);
    return file.ok() && file.size > 0;
}

Result<bool> move_output(const std::filesystem::path& pinned_file, const OpenedFolder& to, const std::string& name) {
    const OpenedFile file = open_regular_file_at(pinned_file);
    if (file.missing) return false;
    if (!file.ok()) {
        remove_entry(pinned_file);
        return make_error(file.error == kNotRegularFile ? kOutputNotRegular : file.error);
    }
    // Returning before the rename keeps an earlier file under `name` intact.
    if (file.size == 0) return false;
    const std::filesystem::path target = to.pinned() / name;
    if (::rename(pinned_file.c_str(), target.c_str()) != 0) return make_error(os_error_text(errno));
    // The name may have been exchanged between the check and the move: only
    // the very file checked may stay.
    struct stat arrived {};
    // Device and inode together identify the file, and AT_SYMLINK_NOFOLLOW makes a link be judged
    // as itself, not by its target.
    const bool same = ::fstatat(to.fd.get(), name.c_str(), &arrived, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(arrived.st_mode) && arrived.st_dev == file.info.st_dev &&
                      arrived.st_ino == file.info.st_ino;
    if (!same) {
        // The rename has already replaced any earlier file under `name`, so a mismatch does not
        // bring it back.
        remove_entry_in(to, name);
        return make_error(kOutputNotRegular);
    }
    return true;
}

}  // namespace qv::media
