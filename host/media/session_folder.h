// The media root, the working folder of each media session and its
// screenshots folder: the one way to reach any file of them.
//
// Every folder is reached from the root's descriptor down, one level at a
// time, never following a link (openat with O_NOFOLLOW | O_DIRECTORY), and
// every file is opened or made on the last folder's descriptor
// (common/regular_file.h). A folder checked by its name and opened again by
// it could be swapped for a link to anywhere in between; a descriptor
// cannot.
//
// The root is a per-user folder that only this user can enter, kept where
// a restart of the machine leaves it (the pictures of an unsaved manual
// must survive one): "$XDG_STATE_HOME/quorvalent/media", by default
// "~/.local/state/quorvalent/media". It is made with mode 0700 and refused
// when it is a symbolic link or owned by someone else. The environment
// variable QV_MEDIA_TEMP_DIR replaces it (tests point it at a private
// folder); it gets the same checks. Inside the root lies the folder
// "Quorvalent" that holds the session folders.
#pragma once

#include <filesystem>
#include <string>

#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

// The folder "Quorvalent" under the per-user root, made on demand; the
// error is the operating system's text (or why the root was refused).
Result<OpenedFolder> open_media_root();

// A session's folder, made when missing, as every media command does for
// the session it names. The messages are the media commands' own.
Result<OpenedFolder> open_session_folder(const std::string& session_id);

// A session's screenshots folder. With `create` it is made when missing;
// without, a folder that is not there comes back without a descriptor,
// `missing` set, and one that cannot be used with its `error`.
Result<OpenedFolder> open_screenshots_folder(const std::string& session_id, bool create);

// A session's folder as it is, never made: for clean-up, which must not
// create what it cleans. Not there: no descriptor, `missing` set.
Result<OpenedFolder> find_session_folder(const std::string& session_id);

// A file below the media root, by its full path as the host answered it
// (an output's path): each folder on the way and the file reached the same
// way, no "." or ".." part. A path outside the root fails with
// kOutsideFolder, a link or anything but a regular file on the way with
// kNotRegularFile, as open_regular_file_in does.
OpenedFile open_media_file(const std::string& path);

// The named paths of the folders above, for answers and tests.
Result<std::filesystem::path> ensure_media_root();
Result<std::filesystem::path> ensure_session_dir(const std::string& session_id);
Result<std::filesystem::path> ensure_screenshots_dir(const std::string& session_id);

inline constexpr char kScreenshotsFolder[] = "screenshots";

}  // namespace qv::media
