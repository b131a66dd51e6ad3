/*
 * Turns a session id and an image id into file bytes in separate steps: the folder is opened once,
 * an image is opened relative to its descriptor, and the open file is then read. Failures while
 * opening or reading an image are reported with its id. The pinned-path functions below share the
 * regular-file opening and reading steps, but pass error texts on unchanged.
 */
#include "media/screenshot_file.h"

#include "common/files.h"
#include "media/image_id.h"
#include "media/picture_size.h"
#include "media/png_facts.h"
#include "media/session_folder.h"

namespace qv::media {

Result<ScreenshotFolder> open_screenshot_folder(const std::string& session_id) {
    Result<OpenedFolder> folder = open_screenshots_folder(session_id, false);
    if (!folder) return folder.error();
    return ScreenshotFolder{std::move(*folder)};
}

Result<OpenedFile> open_screenshot(const ScreenshotFolder& folder, const std::string& image_id) {
    // The id becomes part of a file name below, so it is checked before any use.
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    const auto not_found = [&] { return make_error("画像ファイルが見つかりません: " + image_id); };
    // A folder that could not be opened is still a valid argument: absence reads as a missing
    // image, while another error is reported as a read failure with its cause.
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
    // Whoever takes the bytes decodes them: a picture past the bound is
    // refused on its header, before the rest is read.
    if (const std::optional<PictureSize> size = declared_picture_size(file->fd.get()); size && is_past_pixel_bound(*size)) {
        // Calling value() relies on pixels_error having a text for every size past the bound.
        return wrap_error(kScreenshotReadFailed, image_id + ": " + pixels_error(size->width, size->height).value());
    }
    // A file whose header declares no size also gets here; nothing in this function checks that
    // the bytes form a PNG.
    Bytes bytes;
    if (auto failure = read_opened_file(*file, bytes)) return wrap_error(kScreenshotReadFailed, image_id + ": " + *failure);
    return bytes;
}

Result<Bytes> read_pinned_file(const std::filesystem::path& pinned_file) {
    const OpenedFile file = open_regular_file_at(pinned_file);
    if (!file.ok()) return make_error(file.error);
    Bytes bytes;
    if (auto failure = read_opened_file(file, bytes)) return make_error(*failure);
    return bytes;
}

std::optional<std::string> copy_picture_file(const std::filesystem::path& from, const OpenedFolder& to,
                                             const std::string& name) {
    // The source is read in full before the destination is touched, so a failed read leaves any
    // existing file under that name as it was.
    Result<Bytes> bytes = read_pinned_file(from);
    if (!bytes) return bytes.message();
    return write_file_in(to, name, view_of(*bytes), true);
}

}  // namespace qv::media
