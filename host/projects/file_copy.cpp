#include "projects/file_copy.h"

#include <dirent.h>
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
// it is no export. Only a regular file (or nothing) may be replaced. What
// is there is looked at, never opened: a FIFO's open would wait for a
// writer. A link still there is one at the end of too long a chain, or a
// loop, which leads to no file at all: renaming over it would replace the
// link the user named.
std::optional<std::string> check_replaceable(int folder_fd, const std::string& name, mode_t& mode) {
    struct stat info;
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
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

void remove_abandoned_temps(int folder_fd) {
    UniqueFd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* folder = listing.valid() ? ::fdopendir(listing.get()) : nullptr;
    if (!folder) return;
    (void)listing.release();  // the listing owns it now
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!is_pending_file_name(name)) continue;
        if (is_abandoned_file_in(folder_fd, name, kPendingLeftoverAge)) ::unlinkat(folder_fd, name.c_str(), 0);
    }
    ::closedir(folder);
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
    const std::filesystem::path folder_path = target.parent_path();
    // The user's folder, reached as they named it; from here on every step
    // is taken in the folder this descriptor holds.
    UniqueFd folder(::open(folder_path.empty() ? "." : folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return os_error_text(errno);
    const std::string name = target.filename().string();
    mode_t mode = 0;
    if (auto refused = check_replaceable(folder.get(), name, mode)) return refused;
    remove_abandoned_temps(folder.get());
    // Private until complete; the bits the file keeps are set exactly,
    // whatever the umask would make of them.
    std::optional<ReplaceFailure> failure = replace_file_in(folder.get(), name, 0600, [&](int fd) {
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

std::optional<std::string> copy_into_folder(int source_fd, int folder_fd, const std::string& name) {
    if (::lseek(source_fd, 0, SEEK_SET) != 0) return os_error_text(errno);
    std::optional<ReplaceFailure> failure =
        replace_file_in(folder_fd, name, 0644, [source_fd](int fd) { return copy_bytes(source_fd, fd); });
    if (failure) return failure->detail;
    return std::nullopt;
}

std::optional<std::string> write_into_place(const std::filesystem::path& dest, std::string_view bytes) {
    return replace_user_file(dest, [bytes](int fd) { return write_all(fd, bytes); });
}

}  // namespace qv::projects
