#include "media/scratch_folder.h"

#include <unistd.h>

#include "common/uuid.h"
#include "media/session_folder.h"

namespace fs = std::filesystem;

namespace qv::media {

Result<ScratchFolder> ScratchFolder::create(const std::string& prefix) {
    Result<fs::path> media_root = ensure_media_root();
    if (!media_root) return media_root.error();
    fs::path folder = *media_root / (prefix + new_uuid_v4());
    if (auto failure = create_private_folder(folder)) return make_error(*failure);
    return ScratchFolder(std::move(folder));
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    // Only this request writes here, and only files.
    std::error_code ec;
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) ::unlink(it->path().c_str());
    ::rmdir(path_.c_str());
}

}  // namespace qv::media
