#include "media/session_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "media/image_id.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

constexpr const char* kTempCreateFailed = "一時ディレクトリの作成に失敗しました: ";

// The system's temporary folder is shared by every user, so the media
// folders go one level deeper into a folder that only this user can enter;
// nobody else can then plant links or files where FFmpeg writes.
Result<fs::path> per_user_root() {
    if (const char* override_dir = std::getenv("QV_MEDIA_TEMP_DIR");
        override_dir && *override_dir == '/') {
        return fs::path(override_dir);
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    temp = fs::absolute(temp, ec);
    if (ec) return make_error(os_error_text(ec.value()));
    return temp / ("quorvalent-" + std::to_string(::geteuid()));
}

std::optional<std::string> check_owned_private_folder(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return os_error_text(errno);
    if (S_ISLNK(info.st_mode)) return folder.string() + " is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return os_error_text(ENOTDIR);
    if (info.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return os_error_text(errno);
    return std::nullopt;
}

std::optional<std::string> ensure_root_folder(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root.parent_path(), ec);
    if (ec) return os_error_text(ec.value());
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
    return check_owned_private_folder(root);
}

}  // namespace

std::optional<std::string> create_private_folder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return std::nullopt;
    if (errno != EEXIST) return os_error_text(errno);
    // Another call may have created it a moment ago; what matters is that
    // a real folder stands there, not a link that leads elsewhere.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return os_error_text(errno);
    if (S_ISLNK(info.st_mode)) return folder.string() + " is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return os_error_text(EEXIST);
    return std::nullopt;
}

Result<fs::path> ensure_media_root() {
    Result<fs::path> root = per_user_root();
    if (!root) return root;
    if (auto failure = ensure_root_folder(*root)) return make_error(*failure);
    fs::path media_root = *root / "Quorvalent";
    if (auto failure = create_private_folder(media_root)) return make_error(*failure);
    return media_root;
}

Result<fs::path> ensure_session_dir(const std::string& session_id) {
    if (!is_valid_image_id(session_id)) return make_error("不正な session_id です: " + session_id);
    Result<fs::path> media_root = ensure_media_root();
    if (!media_root) return wrap_error("一時ディレクトリの作成に失敗しました", media_root.message());
    // The empty id is valid and names the media root itself.
    if (session_id.empty()) return *media_root;
    fs::path session = *media_root / session_id;
    if (auto failure = create_private_folder(session)) return make_error(kTempCreateFailed + *failure);
    return session;
}

Result<fs::path> ensure_screenshots_dir(const std::string& session_id) {
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session;
    fs::path screenshots = screenshots_folder(*session);
    if (auto failure = create_private_folder(screenshots)) return make_error(kTempCreateFailed + *failure);
    return screenshots;
}

fs::path screenshots_folder(const fs::path& session_dir) { return session_dir / "screenshots"; }

}  // namespace qv::media
