#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/files.h"
#include "common/log.h"

namespace qv::app {

namespace {

// Kept open for the rest of the run, and out of the side programs. A link,
// a FIFO or a folder in its place is neither followed nor waited on.
int open_lock_file(const std::filesystem::path& data_dir) {
    int fd = ::open((data_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        log_line("the data folder cannot be locked: " + os_error_text(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        log_line("the data folder cannot be locked: instance.lock is not a plain file");
        ::close(fd);
        return -1;
    }
    return fd;
}

bool try_lock(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

FolderUse hold_data_folder(const std::filesystem::path& data_dir, const std::function<void()>& alone) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    const int fd = open_lock_file(data_dir);
    if (fd < 0) return FolderUse::unknown;
    FolderUse use = FolderUse::unknown;
    if (try_lock(fd, LOCK_EX)) {
        alone();
        use = FolderUse::alone;
    } else if (errno != EWOULDBLOCK) {
        log_line("the data folder cannot be locked: " + os_error_text(errno));
        ::close(fd);
        return FolderUse::unknown;
    }
    // Held alone by someone else (a run tidying up, or another program):
    // this run goes on without its hold rather than wait.
    if (!try_lock(fd, LOCK_SH)) {
        ::close(fd);
        return use;
    }
    return use == FolderUse::alone ? use : FolderUse::with_others;
}

}  // namespace qv::app
