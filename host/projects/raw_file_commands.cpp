// Whole-file access for the page, whose own sandbox has none: it reads the
// extracted media and the template logo, and writes the documents the user
// exports.
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/files.h"
#include "projects/file_copy.h"
#include "projects/project_commands.h"
#include "common/regular_file.h"
#include "projects/user_path.h"

namespace qv::projects {

namespace {

// The error is the operating system's text. Only a regular file is read,
// into a buffer of the size it had when opened; a file that grows while it
// is read is cut there, one that shrinks ends early.
Result<Bytes> read_whole_file(const std::string& path, std::optional<std::uint64_t> max_bytes) {
    OpenedFile file = open_regular_file(path);
    if (!file.ok()) return make_error(file.error);
    if (max_bytes && file.size > *max_bytes) {
        return make_error("larger than " + std::to_string(*max_bytes) + " bytes");
    }
    Bytes bytes(static_cast<size_t>(file.size));
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::read(file.fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(os_error_text(errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

Result<Bytes> read_file_binary(const std::string& file_path, std::optional<std::uint64_t> max_bytes) {
    Result<Bytes> bytes = read_whole_file(file_path, max_bytes);
    if (!bytes) return wrap_error("ファイルの読み込みに失敗しました", file_path + ": " + bytes.message());
    return bytes;
}

// Through a temporary file and a rename, so a failed write never leaves a
// truncated copy in place of the user's earlier export.
Status write_binary_file(const std::string& file_path, const Bytes& data) {
    if (Status s = check_user_path(file_path); !s) return s;
    const std::string_view bytes = view_of(data);
    if (std::optional<std::string> failure = write_into_place(file_path, bytes)) {
        return wrap_error("ファイルの書き込みに失敗しました", file_path + ": " + *failure);
    }
    return ok_status();
}

}  // namespace qv::projects
