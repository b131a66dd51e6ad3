// Which files a project save may pack as step images.
//
// The page names each image by a path, and the page's records (an autosave
// file, a project document) are plain text that anyone can edit, so the
// host decides what it reads: only a file directly in a session's own
// screenshots folder under the media root,
//   <media root>/<session id>/screenshots/<name>
// (the empty session id names the media root itself), reached without
// following a link anywhere below the media root, a regular file of at
// least one byte that starts with the PNG signature. Everything else is
// left out of the archive and reported like an image whose file is gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace qv::projects {

struct StepImageFile {
    enum class Outcome {
        opened,      // fd is open at the start of a PNG file
        left_out,    // not there, not in a screenshots folder, a link, no PNG
        unreadable,  // there but refused by the system; error says why
    };
    Outcome outcome = Outcome::left_out;
    UniqueFd fd;
    std::uint64_t size = 0;
    std::string error;  // unreadable: the operating system's text
};

// `media_root` is the open media root (media/session_folder.h); the path is
// judged against the name it was reached by, and walked from its descriptor.
StepImageFile open_step_image(const OpenedFolder& media_root, const std::string& source_path);

}  // namespace qv::projects
