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
// when it is a symbolic link or owned by someone else. Each data folder
// keeps its sessions apart inside it, under the key of that folder
// ("<root>/<key>/Quorvalent"): a run of one data folder sweeps its own
// leftovers only, never the sessions another folder's autosave, open
// project or window still uses. The environment variable
// QV_MEDIA_TEMP_DIR replaces the root of this run, key and all (tests point
// it at a private folder); it gets the same checks. The folder "Quorvalent"
// holds the session folders.
#pragma once

#include <filesystem>
#include <string>

#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

// Gives the media of this run the folder of the data folder whose key this
// is (folder names only: letters, digits, "-" and "_"). Called once at
// start, before any command runs; until then, and in a run without a data
// folder, the sessions lie in "<root>/Quorvalent".
void keep_media_of_data_folder(const std::string& key);

// The folder "Quorvalent" of this run's media, made on demand; the error is
// the operating system's text (or why the root was refused).
Result<OpenedFolder> open_media_root();

// The folder "Quorvalent" of the per-user root itself, where builds that
// did not keep the data folders' media apart kept every session; never
// made. No descriptor and `missing` set when it is not there, or when it
// is this run's own media root.
Result<OpenedFolder> open_shared_media_root();

// Whether `folder` is written as the screenshots folder of `session_id`
// under any media root: "/<...>/Quorvalent/<session id>/screenshots", with
// no empty, "." or ".." part. The page takes only such a folder from an
// autosave.
bool names_session_screenshots(const std::string& folder, const std::string& session_id);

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
