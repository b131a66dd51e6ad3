#include "media/analysis_media.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "common/files.h"
#include "media/image_id.h"
#include "media/media_commands.h"
#include "media/session_folder.h"

namespace fs = std::filesystem;

namespace qv::media {

Status remove_analysis_media(const std::string& session_id) {
    // Looked at, not created: a run that failed before extracting anything
    // leaves no folder, and its clean-up must not make one.
    if (!is_valid_image_id(session_id)) return make_error("不正な session_id です: " + session_id);
    Result<OpenedFolder> session = find_session_folder(session_id);
    if (!session) return wrap_error("解析用の一時ファイルを削除できませんでした", session.message());
    if (!session->ok()) return ok_status();
    // unlinkat takes the entry itself: a link there goes, its target stays.
    for (const char* name : {kAudioFile, kLightVideoFile}) {
        if (::unlinkat(session->fd.get(), name, 0) != 0 && errno != ENOENT) {
            return wrap_error("解析用の一時ファイルを削除できませんでした", os_error_text(errno));
        }
    }
    return ok_status();
}

}  // namespace qv::media
