#include "projects/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/files.h"
#include "projects/unique_fd.h"

namespace qv::projects {

namespace {

std::optional<std::string> copy_bytes(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return std::nullopt;
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return os_error_text(errno);
            }
            done += written;
        }
    }
}

}  // namespace

std::optional<std::string> copy_into_place(int source_fd, const std::filesystem::path& dest) {
    if (::lseek(source_fd, 0, SEEK_SET) != 0) return os_error_text(errno);
    std::filesystem::path temp = dest;
    temp += ".tmp";
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out.valid()) return os_error_text(errno);

    std::optional<std::string> failure = copy_bytes(source_fd, out.get());
    if (!failure && ::fsync(out.get()) != 0) failure = os_error_text(errno);
    if (!failure && out.close() != 0) failure = os_error_text(errno);
    if (!failure && std::rename(temp.c_str(), dest.c_str()) != 0) failure = os_error_text(errno);
    if (failure) {
        ::unlink(temp.c_str());
        return failure;
    }
    (void)sync_folder(dest.parent_path());
    return std::nullopt;
}

}  // namespace qv::projects
