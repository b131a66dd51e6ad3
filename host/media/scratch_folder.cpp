/*
 * Makes a uniquely named folder under the media root and holds descriptors for both the root and
 * the folder. The destructor works through those descriptors, so cleanup reaches the folder that
 * was opened, emptying it first and then removing its name from the root. A failure in create
 * returns before an object exists, leaving the destructor nothing to do.
 */
#include "media/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/uuid.h"
#include "media/session_folder.h"

namespace qv::media {

// pinned_ must be computed from the member folder_, since the parameter is already moved from;
// this relies on folder_ being declared before pinned_.
ScratchFolder::ScratchFolder(OpenedFolder root, OpenedFolder folder, std::string name)
    : root_(std::move(root)), folder_(std::move(folder)), name_(std::move(name)), pinned_(folder_.pinned()) {}

Result<ScratchFolder> ScratchFolder::create(const std::string& prefix) {
    Result<OpenedFolder> media_root = open_media_root();
    if (!media_root) return media_root.error();
    std::string name = prefix + new_uuid_v4();
    OpenedFolder folder = open_folder_in(*media_root, name, true);
    if (!folder.ok()) return make_error(folder.error);
    return ScratchFolder(std::move(*media_root), std::move(folder), std::move(name));
}

ScratchFolder::~ScratchFolder() {
    if (!folder_.ok()) return;
    // Only this request writes here, and only files; a link is removed,
    // never followed.
    std::vector<std::string> names;
    // closedir closes the duplicate, leaving folder_.fd usable for the removals below. Duplicates
    // share one read position, hence the rewind.
    if (DIR* dir = ::fdopendir(::dup(folder_.fd.get()))) {
        ::rewinddir(dir);
        // Names are gathered before anything is unlinked, because removing entries during readdir
        // can disturb the listing.
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    for (const std::string& name : names) {
        // A side program may leave an empty folder under an output's name.
        if (::unlinkat(folder_.fd.get(), name.c_str(), 0) != 0 && errno == EISDIR) {
            ::unlinkat(folder_.fd.get(), name.c_str(), AT_REMOVEDIR);
        }
    }
    ::unlinkat(root_.fd.get(), name_.c_str(), AT_REMOVEDIR);
}

}  // namespace qv::media
