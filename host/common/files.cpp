#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "common/pending_file.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace qv {

std::string os_error_text(int errno_value) {
    return std::generic_category().message(errno_value) + " (os error " +
           std::to_string(errno_value) + ")";
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return std::nullopt;
}

std::optional<std::string> sync_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return os_error_text(errno);
    if (::fsync(fd.get()) != 0) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> sync_folder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return os_error_text(errno);
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return os_error_text(errno);
    return std::nullopt;
}

std::optional<ReplaceFailure> replace_file_with(const std::filesystem::path& target, mode_t mode,
                                                const ContentWriter& write) {
    const std::filesystem::path folder = target.parent_path();
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return ReplaceFailure{ReplaceStage::write_temp, os_error_text(errno)};
    return replace_file_in(fd.get(), target.filename().string(), mode, write);
}

std::optional<ReplaceFailure> replace_file_in(int folder_fd, const std::string& name, mode_t mode,
                                              const ContentWriter& write) {
    Result<PendingFile> temp = PendingFile::create_in(folder_fd, mode);
    if (!temp) return ReplaceFailure{ReplaceStage::write_temp, temp.message()};
    std::optional<std::string> failure = write(temp->fd());
    if (!failure) failure = temp->flush();
    if (failure) return ReplaceFailure{ReplaceStage::write_temp, *failure};
    if (auto refused = temp->place(name)) return ReplaceFailure{ReplaceStage::rename, *refused};
    // The data is safe once the folder entry is on disk; a failure to flush
    // the folder is not worth failing a write that has already happened.
    (void)::fsync(folder_fd);
    return std::nullopt;
}

std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           std::string_view bytes) {
    return replace_file_with(target, 0644, [bytes](int fd) { return write_all(fd, bytes); });
}

bool is_nonempty_file(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

namespace {

// Reads straight into the caller's buffer, sized by the file's length up
// front: the bytes are copied once, from the kernel into their final place.
// A file that grows or shrinks while it is read is read to its real end.
template <typename Buffer>
std::optional<std::string> read_whole_file(const std::filesystem::path& file, Buffer& out) {
    OpenedFile opened = open_regular_file(file.string());
    if (!opened.ok()) {
        out.clear();
        return opened.error;
    }
    const UniqueFd& fd = opened.fd;
    // One byte more than the length, so the end is seen without a regrowth.
    out.resize(static_cast<std::size_t>(opened.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.clear();
            return os_error_text(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& file, std::string& out) {
    return read_whole_file(file, out);
}

std::optional<std::string> read_file(const std::filesystem::path& file, Bytes& out) {
    return read_whole_file(file, out);
}

}  // namespace qv
