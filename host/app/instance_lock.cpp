#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/files.h"
#include "common/log.h"

namespace qv::app {

void hold_data_folder(const std::filesystem::path& data_dir, const std::function<void()>& alone) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    // Kept open for the rest of the run, and out of the side programs.
    int fd = ::open((data_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log_line("the data folder cannot be locked: " + os_error_text(errno));
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        alone();
    } else if (errno != EWOULDBLOCK) {
        log_line("the data folder cannot be locked: " + os_error_text(errno));
    }
    // A run that is tidying up holds the lock alone for a moment; this one
    // waits for it.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

}  // namespace qv::app
