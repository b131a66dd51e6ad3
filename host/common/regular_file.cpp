/*
 * Opens files and folders so that what was opened is judged by its descriptor and not by its path.
 * The file openers differ in how they reach the file and whether a link at its end is followed,
 * then share checked, which inspects the descriptor and fills in the OpenedFile. Folder opens
 * share folder_result in the same way, and an opened folder's descriptor is the base for reaching
 * the names inside it. read_opened_file later holds a file to the size recorded at the open.
 */
#include "common/regular_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/pending_file.h"

namespace qv {

namespace {

OpenedFile failed(OpenedFile file, int error) {
    file.error = os_error_text(error);
    file.code = std::error_code(error, std::generic_category());
    return file;
}

// O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the
// descriptor is made blocking again once it is known to be a regular file.
OpenedFile checked(UniqueFd fd, bool no_follow) {
    OpenedFile file;
    if (!fd.valid()) {
        // The failed open left its reason in errno, so checked has to be called straight after it.
        const int error = errno;
        // ENOTDIR counts as missing too: with a plain file at "a", there can be nothing at "a/b".
        file.missing = error == ENOENT || error == ENOTDIR;
        // ELOOP: a link where none is followed; ENXIO: a socket.
        const bool not_regular = (no_follow && error == ELOOP) || error == ENXIO;
        // A refusal made here leaves `code` empty. A loop of links met while links are followed is
        // no such refusal and keeps the system's text.
        if (not_regular) {
            file.error = kNotRegularFile;
            return file;
        }
        return failed(std::move(file), error);
    }
    // Asking the descriptor ties type and size to the very file that will be read, even if its
    // name is given to another one meanwhile.
    if (::fstat(fd.get(), &file.info) != 0) return failed(std::move(file), errno);
    if (!S_ISREG(file.info.st_mode)) {
        file.error = kNotRegularFile;
        return file;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(std::move(file), errno);
    file.size = static_cast<std::uint64_t>(file.info.st_size);
    // Handed over last because ok() tests it: every earlier return gives a failed result, and the
    // descriptor closes with the parameter.
    file.fd = std::move(fd);
    return file;
}

// O_NOCTTY keeps a terminal from becoming the controlling terminal of the process before checked
// can refuse it.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Such a name cannot lead out of the folder it is looked up in: "a/b" and ".." are refused, "..a"
// passes.
bool is_one_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Takes the reason from errno when the descriptor is invalid, so a caller that refuses without a
// system call sets errno first.
OpenedFolder folder_result(UniqueFd fd, std::filesystem::path named) {
    OpenedFolder opened;
    opened.named = std::move(named);
    opened.fd = std::move(fd);
    if (!opened.fd.valid()) {
        // ENOTDIR: a file where the folder should be; ELOOP: a link.
        opened.code = errno;
        opened.missing = opened.code == ENOENT;
        opened.error = os_error_text(opened.code);
    }
    return opened;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

OpenedFile open_regular_file(const std::string& path) {
    return checked(UniqueFd(::open(path.c_str(), kReadFlags)), false);
}

// Process 1234 holding the folder as descriptor 5 gives "/proc/1234/fd/5".
std::filesystem::path OpenedFolder::pinned() const {
    // By the process id rather than "self": a side program resolves it too.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd.get());
}

OpenedFolder open_folder(const std::filesystem::path& folder) {
    return folder_result(UniqueFd(::open(folder.c_str(), kFolderFlags)), folder);
}

OpenedFolder open_folder_in(const OpenedFolder& parent, const std::string& name, bool create) {
    if (!is_one_name(name)) {
        errno = EINVAL;
        return folder_result(UniqueFd(), parent.named / name);
    }
    // EEXIST is no failure, since the open below decides what is there: an existing folder is
    // opened, a file or a link refused.
    if (create && ::mkdirat(parent.fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return folder_result(UniqueFd(), parent.named / name);
    }
    return folder_result(UniqueFd(::openat(parent.fd.get(), name.c_str(), kFolderFlags)), parent.named / name);
}

// The copied descriptor shares its read position with folder_fd, so without the rewind a second
// listing would start where the first one ended.
std::vector<std::string> names_in_folder(int folder_fd) {
    std::vector<std::string> names;
    // A copy of the descriptor: closedir closes what it was given.
    DIR* dir = ::fdopendir(::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!dir) return names;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

OpenedFile open_regular_file_in(int folder_fd, const std::string& name) {
    if (!is_one_name(name)) {
        OpenedFile file;
        file.error = kNotRegularFile;
        return file;
    }
    return checked(UniqueFd(::openat(folder_fd, name.c_str(), kReadFlags | O_NOFOLLOW)), true);
}

// The descriptor's entry under /proc is itself a link that must be followed; O_NOFOLLOW allows
// this because it concerns the last component only.
OpenedFile open_regular_file_at(const std::filesystem::path& pinned_file) {
    return checked(UniqueFd(::open(pinned_file.c_str(), kReadFlags | O_NOFOLLOW)), true);
}

std::optional<std::string> write_file_in(const OpenedFolder& folder, const std::string& name, std::string_view bytes,
                                         bool replace, bool* taken) {
    if (!is_one_name(name)) return os_error_text(EINVAL);
    Result<PendingFile> file = PendingFile::create_in(folder.fd.get(), 0644);
    if (!file) return file.message();
    // The name is given only after every byte is written, so a failed write leaves whatever was at
    // `name` untouched.
    if (auto failure = write_all(file->fd(), bytes)) return failure;
    return replace ? file->place(name) : file->place_new(name, taken);
}

namespace {

template <typename Buffer>
std::optional<std::string> read_whole(const OpenedFile& file, Buffer& out, std::uint64_t limit) {
    // Checked before the resize, so an oversized file costs no memory.
    if (file.size > limit) return "larger than " + std::to_string(limit) + " bytes";
    out.resize(static_cast<std::size_t>(file.size));
    std::size_t filled = 0;
    while (filled < out.size()) {
        // pread takes its offset from `filled` and leaves the descriptor's own position alone, so
        // the same OpenedFile can be read again. A short read just goes round the loop for the
        // rest.
        const ssize_t n = ::pread(file.fd.get(), reinterpret_cast<char*>(out.data()) + filled, out.size() - filled,
                                  static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        if (n == 0) return kFileChanged;
        filled += static_cast<std::size_t>(n);
    }
    // One byte more would be a file still being written.
    unsigned char extra;
    ssize_t n;
    do {
        n = ::pread(file.fd.get(), &extra, 1, static_cast<off_t>(filled));
    } while (n < 0 && errno == EINTR);
    if (n != 0) return n < 0 ? os_error_text(errno) : kFileChanged;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_opened_file(const OpenedFile& file, Bytes& out, std::uint64_t limit) {
    return read_whole(file, out, limit);
}

std::optional<std::string> read_opened_file(const OpenedFile& file, std::string& out, std::uint64_t limit) {
    return read_whole(file, out, limit);
}

}  // namespace qv
