#include "media/leftover_media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "media/earlier_media.h"
#include "media/image_id.h"
#include "media/session_folder.h"

namespace qv::media {

namespace {

// The prefixes of the scratch folders the media commands make.
constexpr std::array<std::string_view, 8> kScratchPrefixes{
    "smart_frame_", "screenshot_frames_", "crop_source_", "image_import_", "ready_pictures_", "light_video_", "extraction_",
    kEarlierSessionPrefix};

// A session folder deeper than this is none the app made.
constexpr int kDeepestTree = 4;

bool is_scratch(std::string_view name) {
    return std::any_of(kScratchPrefixes.begin(), kScratchPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Everything in the folder and the folder itself; links are removed as
// entries, never followed.
bool remove_tree(const OpenedFolder& parent, const std::string& name, int depth) {
    OpenedFolder folder = open_folder_in(parent, name, false);
    if (!folder.ok() || depth > kDeepestTree) return false;
    for (const std::string& entry : names_in_folder(folder.fd.get())) {
        if (::unlinkat(folder.fd.get(), entry.c_str(), 0) == 0) continue;
        if (errno == EISDIR || errno == EPERM) remove_tree(folder, entry, depth + 1);
    }
    return ::unlinkat(parent.fd.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

// The latest change of the folder or of the folders in it (a picture
// added to "screenshots" changes that one only).
std::chrono::system_clock::time_point last_changed(const OpenedFolder& folder, const struct stat& own) {
    std::time_t latest = own.st_mtime;
    for (const std::string& entry : names_in_folder(folder.fd.get())) {
        struct stat info {};
        if (::fstatat(folder.fd.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
            latest = std::max(latest, info.st_mtime);
        }
    }
    return std::chrono::system_clock::from_time_t(latest);
}

}  // namespace

void remove_leftover_media(const std::set<std::string>& kept, const LeftoverAges& ages) {
    Result<OpenedFolder> root = open_media_root();
    if (!root) return;
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names_in_folder(root->fd.get())) {
        // The screenshots of the empty session id lie in the root itself.
        if (name == kScreenshotsFolder || kept.contains(name)) continue;
        const bool scratch = is_scratch(name);
        if (!scratch && !is_valid_image_id(name)) continue;
        struct stat info {};
        if (::fstatat(root->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
        const OpenedFolder folder = open_folder_in(*root, name, false);
        if (!folder.ok()) continue;
        if (now - last_changed(folder, info) < (scratch ? ages.scratch : ages.session)) continue;
        if (remove_tree(*root, name, 1)) log_line("removed the media folder " + name + ", left over from an earlier run");
    }
}

}  // namespace qv::media
