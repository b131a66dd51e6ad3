// Whole-file access for the page, whose own sandbox has none: it reads the
// extracted media and the template logo, and writes the documents the user
// exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/files.h"
#include "projects/project_commands.h"
#include "projects/unique_fd.h"
#include "projects/user_path.h"

namespace qv::projects {

namespace {

// The error is the operating system's text. A regular file is read into a
// buffer of its size at once; growth past it (a file still being written,
// a pipe) goes through a small spill buffer.
Result<Bytes> read_whole_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text(errno));
    struct stat info;
    const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
    Bytes bytes(regular ? static_cast<size_t>(info.st_size) : 0);
    size_t filled = 0;
    char spill[65536];
    for (;;) {
        const bool into_buffer = filled < bytes.size();
        ssize_t n = into_buffer ? ::read(fd.get(), bytes.data() + filled, bytes.size() - filled)
                                : ::read(fd.get(), spill, sizeof spill);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(os_error_text(errno));
        }
        if (n == 0) break;
        if (!into_buffer) bytes.insert(bytes.end(), spill, spill + n);
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

Result<Bytes> read_file_binary(const std::string& file_path) {
    Result<Bytes> bytes = read_whole_file(file_path);
    if (!bytes) return wrap_error("ファイルの読み込みに失敗しました", file_path + ": " + bytes.message());
    return bytes;
}

// Through a temporary file and a rename, so a failed write never leaves a
// truncated copy in place of the user's earlier export.
Status write_binary_file(const std::string& file_path, const Bytes& data) {
    if (Status s = check_user_path(file_path); !s) return s;
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (std::optional<ReplaceFailure> failure = replace_file(file_path, bytes)) {
        return wrap_error("ファイルの書き込みに失敗しました", file_path + ": " + failure->detail);
    }
    return ok_status();
}

}  // namespace qv::projects
