#include "media/analysis_media.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "media/image_id.h"
#include "media/media_commands.h"
#include "media/session_folder.h"

namespace fs = std::filesystem;

namespace qv::media {

void remove_unfinished_output(const fs::path& output) { ::unlink(output.c_str()); }

Status remove_analysis_media(const std::string& session_id) {
    if (!is_valid_image_id(session_id)) return make_error("不正な session_id です: " + session_id);
    Result<fs::path> media_root = ensure_media_root();
    if (!media_root) return wrap_error("解析用の一時ファイルを削除できませんでした", media_root.message());
    // Looked at, not created: a run that failed before extracting anything
    // leaves no folder, and its clean-up must not make one.
    const fs::path session = session_id.empty() ? *media_root : *media_root / session_id;
    struct stat info {};
    if (::lstat(session.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ok_status();
    for (const char* name : {kAudioFile, kLightVideoFile}) {
        if (::unlink((session / name).c_str()) != 0 && errno != ENOENT) {
            return wrap_error("解析用の一時ファイルを削除できませんでした", os_error_text(errno));
        }
    }
    return ok_status();
}

}  // namespace qv::media
