/*
 * Keeps each taken picture readable by its index until the save packs it. A picture goes in
 * through `take`, which either keeps the descriptor or has `copy_out` append the bytes to one
 * shared scratch file; `open` then hides the difference by handing out a descriptor placed at the
 * picture's first byte. Since scratch copies lie back to back, a reader must stop after `size`
 * bytes or it runs into the next picture.
 */
#include "projects/opened_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/files.h"
#include "common/pending_file.h"
#include "common/regular_file.h"

namespace qv::projects {

Status OpenedPictures::take(std::size_t index, UniqueFd fd, std::uint64_t size) {
    Picture picture;
    picture.size = size;
    if (held_open_ < kMostHeldOpen) {
        picture.fd = std::move(fd);
        ++held_open_;
    } else if (Status copied = copy_out(picture, fd); !copied) {
        // Nothing is recorded for `index` on failure, so `size` and `open` treat it as never
        // taken.
        return copied;
    }
    pictures_[index] = std::move(picture);
    return ok_status();
}

Status OpenedPictures::copy_out(Picture& picture, const UniqueFd& from) {
    if (!scratch_.valid()) {
        Result<UniqueFd> file = scratch_file_in(scratch_folder_fd_);
        if (!file) return file.error();
        scratch_ = std::move(*file);
    }
    char buffer[1 << 16];
    std::uint64_t done = 0;
    while (done < picture.size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, picture.size - done));
        // `pread` counts from the file's start whatever position the descriptor has; 100000 bytes
        // arrive as at most 65536, then the remaining 34464.
        const ssize_t n = ::pread(from.get(), buffer, want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(os_error_text(errno));
        // The file ended before the size given to `take`.
        if (n == 0) return make_error(kFileChanged);
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(scratch_.get(), buffer + written, static_cast<std::size_t>(n - written),
                                       static_cast<off_t>(scratch_end_ + done + static_cast<std::uint64_t>(written)));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return make_error(os_error_text(errno));
            written += w;
        }
        done += static_cast<std::uint64_t>(n);
    }
    picture.offset = scratch_end_;
    // Moved only after a whole copy, so a failed one is overwritten by the next. Copies of 10 and
    // 20 bytes start at 0 and 10 and leave the end at 30.
    scratch_end_ += picture.size;
    return ok_status();
}

std::optional<std::uint64_t> OpenedPictures::size(std::size_t index) const {
    auto picture = pictures_.find(index);
    if (picture == pictures_.end()) return std::nullopt;
    return picture->second.size;
}

Result<UniqueFd> OpenedPictures::open(std::size_t index) const {
    auto picture = pictures_.find(index);
    if (picture == pictures_.end()) return make_error("picture " + std::to_string(index) + " was not taken");
    const Picture& taken = picture->second;
    return descriptor_at(taken.fd.valid() ? taken.fd.get() : scratch_.get(), taken.offset);
}

Result<UniqueFd> descriptor_at(int fd, std::uint64_t offset) {
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    // The seek also undoes whatever an earlier reader did to the shared position, so a picture can
    // be opened repeatedly.
    if (!copy.valid() || ::lseek(copy.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return make_error(os_error_text(errno));
    }
    return copy;
}

}  // namespace qv::projects
