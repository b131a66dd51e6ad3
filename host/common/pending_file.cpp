/*
 * Builds a file out of sight and then gives it its final name in one step. The members fd_ and
 * name_ tell the state: an open fd_ with an empty name_ is an unnamed file, a set name_ is a
 * temporary entry on disk that the destructor removes, and neither means nothing is left to place.
 * Callers write to the descriptor, then flush, then place; both placing calls use just the file
 * name of the target, inside the folder descriptor held since creation. The functions at the end
 * judge leftovers of other runs.
 */
#include "common/pending_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/files.h"

namespace qv {

namespace {

constexpr std::string_view kPrefix = ".qv-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomChars = 6;
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string short_name() {
    // One generator per thread, so no lock is needed. The distribution includes both its bounds,
    // hence 0 to 61 for the 62 characters.
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandomChars; ++i) name += kAlphabet[pick(random)];
    name += kSuffix;
    return name;
}

// An unnamed file is linked into place through its /proc entry, which
// needs no privilege; without /proc it could never be given a name.
bool can_link_unnamed() { return ::access("/proc/self/fd", X_OK) == 0; }

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

constexpr int kNameAttempts = 100;

}  // namespace

PendingFile::PendingFile(int fd, UniqueFd folder, std::string name)
    : fd_(fd), folder_(std::move(folder)), name_(std::move(name)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(other.fd_), folder_(std::move(other.folder_)), name_(std::move(other.name_)) {
    // Without this the source's destructor would close the descriptor and remove the file under
    // its new owner. A moved-from string need not be empty, hence the clear.
    other.fd_ = -1;
    other.name_.clear();
}

PendingFile::~PendingFile() {
    close_fd();
    // An unnamed file vanished with its descriptor; a named one still has its entry, which goes
    // here unless placing cleared name_.
    if (!name_.empty()) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

void PendingFile::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

// The folder a path names, links followed as the caller's path has them.
Result<UniqueFd> open_folder_of(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text(errno));
    return fd;
}

Result<UniqueFd> duplicate(int folder_fd) {
    UniqueFd fd(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!fd.valid()) return make_error(os_error_text(errno));
    return fd;
}

}  // namespace

Result<PendingFile> PendingFile::create(const std::filesystem::path& folder, mode_t mode) {
    Result<UniqueFd> opened = open_folder_of(folder);
    if (!opened) return opened.error();
    return create_in(opened->get(), mode);
}

Result<PendingFile> PendingFile::create_in(int folder_fd, mode_t mode) {
    Result<UniqueFd> folder = duplicate(folder_fd);
    if (!folder) return folder.error();
    if (can_link_unnamed()) {
        int fd = ::openat(folder->get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) return PendingFile(fd, std::move(*folder), {});
        // Any refusal (a file system without unnamed files, an old kernel)
        // leaves the named way; a folder that takes no file fails there too.
    }
    return create_named_in(std::move(*folder), mode);
}

Result<PendingFile> PendingFile::create_named(const std::filesystem::path& folder, mode_t mode) {
    Result<UniqueFd> opened = open_folder_of(folder);
    if (!opened) return opened.error();
    return create_named_in(std::move(*opened), mode);
}

Result<PendingFile> PendingFile::create_named_in(UniqueFd folder, mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = short_name();
        int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return make_error(os_error_text(errno));
        }
        // Taken before anything is written; a file system without locks
        // still gets its file, and the age of a leftover then decides.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        return PendingFile(fd, std::move(folder), name);
    }
    return make_error(os_error_text(EEXIST));
}

Result<UniqueFd> scratch_file_in(int folder_fd) {
    // No check for /proc as in create_in: this file is never linked into place, so it needs no way
    // to get a name.
    UniqueFd fd(::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid()) return fd;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = short_name();
        fd = UniqueFd(::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid() && errno == EEXIST) continue;
        if (!fd.valid()) return make_error(os_error_text(errno));
        ::unlinkat(folder_fd, name.c_str(), 0);
        return fd;
    }
    return make_error(os_error_text(EEXIST));
}

std::optional<std::string> PendingFile::flush() {
    if (fd_ < 0) return std::nullopt;
    // Done before placing, so that after a crash the target's name does not stand over content
    // that never reached the disk.
    if (::fsync(fd_) != 0) return os_error_text(errno);
    if (name_.empty()) return std::nullopt;  // the descriptor is what links it
    int rc = ::close(fd_);
    // Cleared even when close fails: Linux releases the number anyway, and a second close could
    // hit a descriptor opened since.
    fd_ = -1;
    if (rc != 0) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> PendingFile::place(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    const int folder = folder_.get();
    if (!name_.empty()) {
        close_fd();
        if (::renameat(folder, name_.c_str(), folder, name.c_str()) != 0) return os_error_text(errno);
        // From here the destructor must remove nothing. After a failed rename name_ is still set,
        // and the temporary file goes with the object.
        name_.clear();
        return std::nullopt;
    }
    if (fd_ < 0) return os_error_text(EBADF);
    const std::string self = proc_path(fd_);
    // Nothing there yet: the file takes its name in one step.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        close_fd();
        return std::nullopt;
    }
    // linkat does not replace, so EEXIST alone leads on to the staged rename.
    if (errno != EEXIST) return os_error_text(errno);
    // A file to replace: a short name first, then one rename over it.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string staged = short_name();
        if (::linkat(AT_FDCWD, self.c_str(), folder, staged.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return os_error_text(errno);
        }
        close_fd();
        if (::renameat(folder, staged.c_str(), folder, name.c_str()) != 0) {
            // Saved because unlinkat may change errno. With the descriptor closed and the staged
            // name removed the file is gone, so a further call gives EBADF.
            int saved = errno;
            ::unlinkat(folder, staged.c_str(), 0);
            return os_error_text(saved);
        }
        return std::nullopt;
    }
    return os_error_text(EEXIST);
}

std::optional<std::string> PendingFile::place_new(const std::filesystem::path& target, bool* taken) {
    const std::string name = target.filename().string();
    const int folder = folder_.get();
    int error = 0;
    if (!name_.empty()) {
        close_fd();
        // A link and not a rename, because a rename would replace whatever has the name.
        if (::linkat(folder, name_.c_str(), folder, name.c_str(), 0) != 0) error = errno;
        // Gone either way: placed under its new name, or never to be.
        ::unlinkat(folder, name_.c_str(), 0);
        name_.clear();
    } else if (fd_ < 0) {
        error = EBADF;
    } else if (::linkat(AT_FDCWD, proc_path(fd_).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        // The descriptor stays open here, so an unnamed file can still be placed under another
        // name; a named one is used up by its first try.
        error = errno;
    } else {
        close_fd();
    }
    if (error == 0) return std::nullopt;
    // Set on failure alone: after a success the caller's value is untouched.
    if (taken) *taken = error == EEXIST;
    return os_error_text(error);
}

bool is_pending_file_name(std::string_view name) {
    // ".qv-aZ09xy.tmp" has 4 + 6 + 4 = 14 characters. The length is checked first, so that prefix,
    // random part and suffix cannot overlap below.
    if (name.size() != kPrefix.size() + kRandomChars + kSuffix.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    for (char c : name.substr(kPrefix.size(), kRandomChars)) {
        if (kAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool is_abandoned_file(const std::filesystem::path& file, std::chrono::seconds min_age) {
    Result<UniqueFd> folder = open_folder_of(file.parent_path());
    return folder && is_abandoned_file_in(folder->get(), file.filename().string(), min_age);
}

bool is_abandoned_file_in(int folder_fd, const std::string& name, std::chrono::seconds min_age) {
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO without a writer from
    // blocking before its type is checked.
    UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    // A write time in the future gives a negative age, so with a min_age of 0 or more the file is
    // left alone.
    if (std::chrono::system_clock::now() - written < min_age) return false;
    // The writer's lock belongs to its own open of the file, so this attempt fails even within one
    // process. A lock gained here ends with fd on return: the answer holds for the moment.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace qv
