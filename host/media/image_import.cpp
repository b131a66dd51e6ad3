#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "common/utf8_text.h"
#include "media/image_id.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/new_image.h"
#include "media/page_input.h"
#include "media/png_facts.h"
#include "media/scratch_folder.h"
#include "media/screenshot_file.h"
#include "media/session_folder.h"
#include "media/sidecar_lookup.h"
#include "media/sidecar_runner.h"
#include "media/unicode_text.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

constexpr std::array<std::string_view, 4> kImportExtensions{"png", "jpg", "jpeg", "webp"};

// The lower-cased text after the name's last dot; empty when there is none,
// when the only dot starts the name, or when the name is not valid UTF-8.
std::string lower_extension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    if (extension.empty()) return {};
    extension.erase(0, 1);
    if (utf8_lossy(extension) != extension) return {};
    return to_lower_unicode(extension);
}

bool is_import_extension(const std::string& extension) {
    for (std::string_view accepted : kImportExtensions) {
        if (extension == accepted) return true;
    }
    return false;
}

// Runs FFmpeg into a file reserved under the new id. The reservation and
// whatever FFmpeg left are removed when the run fails, so no broken image
// stays in the store.
Result<std::string> run_into_new_image(const fs::path& ffmpeg, const NewImage& image, const Args& args,
                                       const std::string& failure_label) {
    Result<SidecarOutput> run = run_sidecar("FFmpeg", ffmpeg, "ffmpeg", args);
    if (run && run->exit_code == 0) return image.id;
    ::unlink(image.file.c_str());
    if (!run) return run.error();
    return make_error(failure_message(failure_label, *run));
}

}  // namespace

Result<std::string> crop_image(const AppHandle& app, const std::string& session_id, const std::string& image_id,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    static const std::string kFailed = "画像のトリミングに失敗しました";
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    const fs::path folder = screenshots_folder(*session);
    // FFmpeg would open the name again and follow whatever is there by then:
    // it gets a private copy of the bytes read the checked way instead.
    Result<ScreenshotFolder> screenshots = open_screenshot_folder(session_id);
    if (!screenshots) return screenshots.error();
    Result<Bytes> source = read_screenshot_file(*screenshots, image_id);
    if (!source) return source.error();
    if (Result<PngFacts> facts = png_facts(*source); !facts) {
        return wrap_error(kScreenshotReadFailed, image_id + ": " + facts.message());
    }
    Result<ScratchFolder> scratch = ScratchFolder::create("crop_source_");
    if (!scratch) return wrap_error(kFailed, scratch.message());
    Result<NewImage> copy = create_new_image(scratch->path(), "source_",
                                             view_of(*source));
    if (!copy) return wrap_error(kFailed, copy.message());

    Result<NewImage> image = create_new_image(folder, image_id + "_cropped_", {});
    if (!image) return wrap_error(kFailed, image.message());
    return run_into_new_image(*ffmpeg, *image, crop_args(copy->file.string(), x, y, width, height, image->file.string()),
                              kFailed);
}

Result<std::string> copy_image_to_session(const AppHandle& app, const std::string& source_path,
                                          const std::string& session_id) {
    struct stat info {};
    if (::stat(source_path.c_str(), &info) != 0) return make_error("ファイルが見つかりません: " + source_path);
    const std::string extension = lower_extension(source_path);
    if (!is_import_extension(extension)) return make_error("許可されていないファイル形式です: " + extension);
    if (!S_ISREG(info.st_mode)) return make_error("画像ファイルではありません: " + source_path);
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    const fs::path folder = screenshots_folder(*session);
    if (auto failure = create_private_folder(folder)) return wrap_error("ディレクトリの作成に失敗しました", *failure);

    Result<NewImage> image = create_new_image(folder, "manual_", {});
    if (!image) return wrap_error("画像の変換に失敗しました", image.message());
    return run_into_new_image(*ffmpeg, *image, copy_image_args(file_protocol_input(source_path), image->file.string()),
                              "画像の変換に失敗しました");
}

}  // namespace qv::media
