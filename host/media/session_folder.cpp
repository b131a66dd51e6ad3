/*
 * Finds, creates and opens the folders that hold a user's media, from the per-user root down to
 * one session's screenshots. Each level is opened from the already open folder above it, so a
 * checked root stays the base of all that follows. The only shared state is the data folder key,
 * which must be set before the first folder is opened. Many functions return a Result that can
 * succeed and still hold a folder that is not ok, most often because it is missing, so callers
 * that do not create have to look at both.
 */
#include "media/session_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "media/image_id.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

constexpr const char* kTempCreateFailed = "一時ディレクトリの作成に失敗しました";
// Used both to build the path and to recognise one in names_session_screenshots, so the two cannot
// drift apart.
constexpr const char* kMediaFolder = "Quorvalent";

// Written once at start, before the worker threads begin; read-only after.
std::string& data_folder_key() {
    static std::string key;
    return key;
}

// HOME comes first, then the account entry of the effective user. Either counts only when it
// starts with '/', because a relative path would change with the working directory.
Result<fs::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && *user->pw_dir == '/') {
        return fs::path(user->pw_dir);
    }
    return make_error("no home folder for the media of this user");
}

// Null when the variable is unset, empty or relative, so callers need just one test.
const char* media_override() {
    const char* override_dir = std::getenv("QV_MEDIA_TEMP_DIR");
    return override_dir && *override_dir == '/' ? override_dir : nullptr;
}

// The state folder rather than the cache: a cache may be emptied by the
// user's cleaning tools at any time, and these pictures are unsaved work.
Result<fs::path> per_user_root() {
    // The override is the root itself; no "quorvalent/media" is added below it.
    if (const char* override_dir = media_override()) return fs::path(override_dir);
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return fs::path(state) / "quorvalent" / "media";
    }
    Result<fs::path> home = home_folder();
    if (!home) return home;
    // With HOME=/home/u and no usable XDG_STATE_HOME this gives
    // /home/u/.local/state/quorvalent/media.
    return *home / ".local" / "state" / "quorvalent" / "media";
}

// The parents are the user's own folders, reached as the user reaches
// them; from the root on, nobody else may have a say.
Result<OpenedFolder> open_per_user_root() {
    Result<fs::path> root = per_user_root();
    if (!root) return root.error();
    std::error_code ec;
    fs::create_directories(root->parent_path(), ec);
    if (ec) return make_error(os_error_text(ec.value()));
    // Made with mode 0700 at once, so it is never open to others even briefly. A folder that
    // already exists is fine here, and its owner and mode are checked after opening.
    if (::mkdir(root->c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    OpenedFolder folder = open_folder(*root);
    if (!folder.ok()) {
        struct stat info {};
        // Only serves the message: lstat looks at the name itself, so a link can be reported as
        // such instead of by the bare open error.
        if (::lstat(root->c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return make_error(root->string() + " is a symbolic link");
        }
        return make_error(folder.error);
    }
    struct stat info {};
    // Asks the open descriptor and not the path, so owner and mode belong to the very folder that
    // is used from here on.
    if (::fstat(folder.fd.get(), &info) != 0) return make_error(os_error_text(errno));
    if (info.st_uid != ::geteuid()) return make_error(root->string() + " belongs to another user");
    // Rights of group and others are taken away: 0755 & 077 is 055, so the mode becomes 0700. A
    // mode such as 0500 has none of these bits and is left alone.
    if ((info.st_mode & 077) != 0 && ::fchmod(folder.fd.get(), 0700) != 0) return make_error(os_error_text(errno));
    return folder;
}

// Turns a folder that did not open, a missing one included, into a failed Result with the given
// head.
Result<OpenedFolder> checked_folder(OpenedFolder folder, const char* failure_head) {
    if (folder.ok()) return folder;
    return wrap_error(failure_head, folder.error);
}

// An override wins over the key, so media then lies directly below the override folder whatever
// key was kept.
bool keeps_media_apart() { return !data_folder_key().empty() && !media_override(); }

}  // namespace

// A key that fails the id check is dropped without notice and the earlier one stays. The empty key
// passes and switches the separate folder off.
void keep_media_of_data_folder(const std::string& key) {
    if (is_valid_image_id(key)) data_folder_key() = key;
}

// Creates what is missing on the way. With key "k" the result is root/k/Quorvalent, without one
// root/Quorvalent.
Result<OpenedFolder> open_media_root() {
    Result<OpenedFolder> root = open_per_user_root();
    if (!root) return root;
    if (keeps_media_apart()) {
        // Opened while the root is still held; only then does it take the root's place as the base
        // for the next step.
        OpenedFolder own = open_folder_in(*root, data_folder_key(), true);
        if (!own.ok()) return make_error(own.error);
        *root = std::move(own);
    }
    OpenedFolder media = open_folder_in(*root, kMediaFolder, true);
    if (!media.ok()) return make_error(media.error);
    return media;
}

// Opens root/Quorvalent, the folder used when no key is set. It is never created here.
Result<OpenedFolder> open_shared_media_root() {
    if (!keeps_media_apart()) {
        // Without a key this would be the same folder as open_media_root gives, so it is reported
        // as missing and a caller using both does not meet the same media twice.
        OpenedFolder none;
        none.missing = true;
        return none;
    }
    Result<OpenedFolder> root = open_per_user_root();
    if (!root) return root;
    return open_folder_in(*root, kMediaFolder, false);
}

// Judges the text alone and touches no disk. "/r/Quorvalent/s1/screenshots" fits session "s1";
// "/Quorvalent/s1/screenshots" does not, as at least one folder must come before the media folder.
bool names_session_screenshots(const std::string& folder, const std::string& session_id) {
    // The empty id is valid elsewhere but refused here, since it names no session folder.
    if (session_id.empty() || !is_valid_image_id(session_id) || !folder.starts_with('/')) return false;
    std::vector<std::string_view> parts;
    // Running up to and including the full length makes a trailing slash yield an empty part,
    // which is refused like a double slash.
    for (std::size_t at = 1; at <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        const std::string_view part(folder.data() + at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        at = end + 1;
    }
    return parts.size() > 3 && parts[parts.size() - 3] == kMediaFolder && parts[parts.size() - 2] == session_id &&
           parts.back() == kScreenshotsFolder;
}

// Creates the session folder when it is not there. The id is checked first, so a bad one leaves
// nothing on disk.
Result<OpenedFolder> open_session_folder(const std::string& session_id) {
    if (!is_valid_image_id(session_id)) return make_error("不正な session_id です: " + session_id);
    Result<OpenedFolder> media_root = open_media_root();
    if (!media_root) return wrap_error(kTempCreateFailed, media_root.message());
    // The empty id is valid and names the media root itself.
    if (session_id.empty()) return media_root;
    return checked_folder(open_folder_in(*media_root, session_id, true), kTempCreateFailed);
}

// The create flag covers the screenshots folder only; the session folder is made either way.
Result<OpenedFolder> open_screenshots_folder(const std::string& session_id, bool create) {
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session;
    OpenedFolder screenshots = open_folder_in(*session, kScreenshotsFolder, create);
    // When creating, a folder that is not ok is a failure. Otherwise it is handed back as it is,
    // so the caller can tell a missing folder from one that could not be opened.
    if (create) return checked_folder(std::move(screenshots), kTempCreateFailed);
    return screenshots;
}

// Leaves an absent session absent and reports it in the folder's own state, though the media root
// above it is still created.
Result<OpenedFolder> find_session_folder(const std::string& session_id) {
    if (!is_valid_image_id(session_id)) return make_error("不正な session_id です: " + session_id);
    Result<OpenedFolder> media_root = open_media_root();
    if (!media_root || session_id.empty()) return media_root;
    return open_folder_in(*media_root, session_id, false);
}

// Opens a file by absolute path only if it lies below the current media root. For root
// /r/Quorvalent, the path /r/Quorvalent/s/screenshots/a.png leaves the steps s, screenshots and
// a.png: two folders to open in turn, then the file.
OpenedFile open_media_file(const std::string& path) {
    OpenedFile refused;
    refused.error = kOutsideFolder;
    Result<OpenedFolder> folder = open_media_root();
    if (!folder) {
        OpenedFile failed;
        failed.error = folder.message();
        return failed;
    }
    const fs::path file(path);
    if (!file.is_absolute()) return refused;
    auto at = file.begin();
    // Compared part by part, so /r/Quorvalent2 does not count as lying in /r/Quorvalent, as it
    // would with a plain prefix test.
    for (const fs::path& part : folder->named) {
        if (at == file.end() || *at != part) return refused;
        ++at;
    }
    std::vector<std::string> steps;
    for (; at != file.end(); ++at) {
        std::string part = at->string();
        // Refused rather than resolved, because ".." could lead back out of the root just matched.
        if (part == "." || part == "..") return refused;
        // A trailing slash gives an empty last part, which is skipped.
        if (!part.empty()) steps.push_back(std::move(part));
    }
    // The path named the root itself, which leaves no file to open.
    if (steps.empty()) return refused;
    // Stops before the last step, which is the file. Each folder is opened without creating it.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        OpenedFolder next = open_folder_in(*folder, steps[i], false);
        if (!next.ok()) {
            // A link or a file on the way is no folder the file can be in.
            OpenedFile failed;
            failed.missing = next.missing;
            failed.error = next.code == ELOOP || next.code == ENOTDIR ? kNotRegularFile : next.error;
            return failed;
        }
        *folder = std::move(next);
    }
    return open_regular_file_in(folder->fd.get(), steps.back());
}

// For callers that need a path: the folder is created and checked as in open_media_root, and its
// name is returned.
Result<fs::path> ensure_media_root() {
    Result<OpenedFolder> root = open_media_root();
    if (!root) return root.error();
    return root->named;
}

// The empty id gives the media root's own path here, as in open_session_folder.
Result<fs::path> ensure_session_dir(const std::string& session_id) {
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session.error();
    return session->named;
}

// Always creates, so a success means the folder was there to be opened.
Result<fs::path> ensure_screenshots_dir(const std::string& session_id) {
    Result<OpenedFolder> screenshots = open_screenshots_folder(session_id, true);
    if (!screenshots) return screenshots.error();
    return screenshots->named;
}

}  // namespace qv::media
