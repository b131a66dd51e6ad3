// The working folder of one media session and its screenshots folder.
//
// Both create the folder (with its parents) when it is missing, and fail
// with the user-facing message of the media commands when they cannot.
//
// Every media folder lives under a per-user root that only this user can
// enter: "<system temporary folder>/quorvalent-<uid>", created with mode
// 0700, refused when it is a symbolic link or owned by someone else. The
// environment variable QV_MEDIA_TEMP_DIR replaces that root (tests point it
// at a private folder); it gets the same checks. Inside the root lies the
// folder "Quorvalent" that holds the session folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace qv::media {

Result<std::filesystem::path> ensure_session_dir(const std::string& session_id);
Result<std::filesystem::path> ensure_screenshots_dir(const std::string& session_id);

// The folder "Quorvalent" under the per-user root, created on demand; the
// error is the operating system's text (or why the root was refused).
Result<std::filesystem::path> ensure_media_root();

// Creates one folder level (mode 0700) or accepts an existing real folder;
// a symbolic link or a file in its place is refused. The error is the
// operating system's text.
std::optional<std::string> create_private_folder(const std::filesystem::path& folder);

// The screenshots folder of a session folder, without creating it.
std::filesystem::path screenshots_folder(const std::filesystem::path& session_dir);

}  // namespace qv::media
