#include "media/screenshot_file.h"

#include "common/files.h"
#include "media/image_id.h"
#include "media/session_folder.h"

namespace qv::media {

Result<ScreenshotFolder> open_screenshot_folder(const std::string& session_id) {
    Result<std::filesystem::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    return ScreenshotFolder{open_folder(screenshots_folder(*session))};
}

Result<OpenedFile> open_screenshot(const ScreenshotFolder& folder, const std::string& image_id) {
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    const auto not_found = [&] { return make_error("画像ファイルが見つかりません: " + image_id); };
    if (!folder.folder.fd.valid()) {
        if (folder.folder.missing) return not_found();
        return wrap_error(kScreenshotReadFailed, image_id + ": " + folder.folder.error);
    }
    OpenedFile file = open_regular_file_in(folder.folder.fd.get(), image_id + ".png");
    if (file.missing) return not_found();
    if (!file.ok()) return wrap_error(kScreenshotReadFailed, image_id + ": " + file.error);
    return file;
}

Result<Bytes> read_screenshot_file(const ScreenshotFolder& folder, const std::string& image_id) {
    Result<OpenedFile> file = open_screenshot(folder, image_id);
    if (!file) return file.error();
    Bytes bytes;
    if (auto failure = read_opened_file(*file, bytes)) return wrap_error(kScreenshotReadFailed, image_id + ": " + *failure);
    return bytes;
}

std::optional<std::string> copy_picture_file(const std::filesystem::path& from, const std::filesystem::path& target) {
    const OpenedFolder folder = open_folder(from.parent_path());
    if (!folder.fd.valid()) return folder.error;
    const OpenedFile file = open_regular_file_in(folder.fd.get(), from.filename().string());
    if (!file.ok()) return file.error;
    Bytes bytes;
    if (auto failure = read_opened_file(file, bytes)) return failure;
    if (auto failure = replace_file(target, view_of(bytes))) {
        return failure->detail;
    }
    return std::nullopt;
}

}  // namespace qv::media
