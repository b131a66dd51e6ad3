// The one way the media commands open a session's screenshot: by its id
// inside the session's screenshots folder, the folder and the file each
// reached without following a link, a regular file only, never a blocking
// open. Every command that reads, crops or embeds a screenshot goes here,
// so none can be led to a file outside the folder or held by a FIFO.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/regular_file.h"
#include "common/result.h"

namespace qv::media {

// The screenshots folder of one session, opened once for many reads. A
// folder that is not there reads as every image missing.
struct ScreenshotFolder {
    OpenedFolder folder;
};

// Fails only as open_session_folder does (a bad session id, no media root).
Result<ScreenshotFolder> open_screenshot_folder(const std::string& session_id);

// The messages: "不正な image_id です: {id}", "画像ファイルが見つかりません: {id}",
// or "画像の読み込みに失敗しました: {id}: {why}" (a link, a FIFO, a folder...).
Result<OpenedFile> open_screenshot(const ScreenshotFolder& folder, const std::string& image_id);

// The whole file, read as it was when opened (see read_opened_file).
Result<Bytes> read_screenshot_file(const ScreenshotFolder& folder, const std::string& image_id);

// The whole regular file at a pinned path (OpenedFolder::pinned), a link
// refused; the error is the operating system's text.
Result<Bytes> read_pinned_file(const std::filesystem::path& pinned_file);

// Puts a copy of the regular file at the pinned path `from` in place of
// `name` in the open folder `to`, whole or not at all; a link at `name` is
// replaced, never written through. The error is the operating system's text.
std::optional<std::string> copy_picture_file(const std::filesystem::path& from, const OpenedFolder& to,
                                             const std::string& name);

// The head of the read failures above.
inline constexpr char kScreenshotReadFailed[] = "画像の読み込みに失敗しました";

}  // namespace qv::media
