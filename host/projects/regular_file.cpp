/*
 * Opens a path for reading and hands over the descriptor only when every check has passed; on an
 * early return the local UniqueFd closes it.
 */
#include "projects/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/files.h"

namespace qv::projects {

OpenedFile open_regular_file(const std::string& path) {
    OpenedFile file;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        file.missing = errno == ENOENT || errno == ENOTDIR;
        file.error = os_error_text(errno);
        return file;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        file.error = os_error_text(errno);
        return file;
    }
    // Checked on the open descriptor, so the answer concerns the very file that will be read.
    if (!S_ISREG(info.st_mode)) {
        file.error = kNotRegularFile;
        return file;
    }
    // O_NONBLOCK was needed only for the open.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        file.error = os_error_text(errno);
        return file;
    }
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.fd = std::move(fd);
    return file;
}

}  // namespace qv::projects
