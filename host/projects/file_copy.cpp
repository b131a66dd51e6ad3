#include "projects/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <vector>

#include "common/files.h"
#include "common/unique_fd.h"
#include "common/pending_file.h"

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
        if (auto failure = write_all(to, std::string_view(buffer.data(), static_cast<size_t>(n)))) return failure;
    }
}

// The umask cannot be read without setting it, which would race with other
// threads creating files; the kernel reports it in the process status.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// A FIFO, a device or a folder at the destination is someone's on purpose;
// renaming over it would quietly put a file in its place, and writing into
// it is no export. Only a regular file (or nothing) may be replaced.
std::optional<std::string> check_replaceable(const std::filesystem::path& target, mode_t& mode) {
    struct stat info;
    if (::stat(target.c_str(), &info) != 0) {
        // A loop of links leads to no file at all: renaming over it would
        // replace the link the user named.
        if (errno == ELOOP) return std::string(kDestinationNotRegular);
        if (errno != ENOENT) return os_error_text(errno);
        mode = 0666 & ~current_umask();  // nothing there yet: a new file
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) return std::string(kDestinationNotRegular);
    mode = info.st_mode & 07777;
    return std::nullopt;
}

// A killed run leaves its temporary file beside the export where the file
// system has no unnamed files; the next write into that folder takes it
// away. The folder is the user's, so only the host's own short names go
// (any other name may be the user's file), and only once no writer holds
// them and they are old enough that none is just starting.
constexpr std::chrono::seconds kPendingLeftoverAge{60};

void remove_abandoned_temps(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        if (!is_pending_file_name(entry.path().filename().string())) continue;
        if (is_abandoned_file(entry.path(), kPendingLeftoverAge)) ::unlink(entry.path().c_str());
    }
}

}  // namespace

std::filesystem::path link_target(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // As many links as the kernel follows before it gives up with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) return current;
        std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

std::optional<std::string> replace_user_file(const std::filesystem::path& dest, const ContentWriter& write) {
    const std::filesystem::path target = link_target(dest);
    const std::filesystem::path folder = target.parent_path();
    mode_t mode = 0;
    if (auto refused = check_replaceable(target, mode)) return refused;
    remove_abandoned_temps(folder);
    // Private until complete; the bits the file keeps are set exactly,
    // whatever the umask would make of them.
    std::optional<ReplaceFailure> failure = replace_file_with(target, 0600, [&](int fd) {
        std::optional<std::string> written = write(fd);
        if (!written && ::fchmod(fd, mode) != 0) written = os_error_text(errno);
        return written;
    });
    if (failure) return failure->detail;
    return std::nullopt;
}

std::optional<std::string> copy_into_place(int source_fd, const std::filesystem::path& dest) {
    if (::lseek(source_fd, 0, SEEK_SET) != 0) return os_error_text(errno);
    return replace_user_file(dest, [source_fd](int fd) { return copy_bytes(source_fd, fd); });
}

std::optional<std::string> write_into_place(const std::filesystem::path& dest, std::string_view bytes) {
    return replace_user_file(dest, [bytes](int fd) { return write_all(fd, bytes); });
}

}  // namespace qv::projects
