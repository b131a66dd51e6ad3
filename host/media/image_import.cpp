#include <array>
#include <functional>
#include <optional>

#include "common/utf8_text.h"
#include "media/image_id.h"
#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/new_image.h"
#include "media/output_file.h"
#include "media/page_input.h"
#include "media/picture_size.h"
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

// FFmpeg writes by name, so it writes into a private scratch folder; what
// it wrote is read back without following a link and added to the store
// under the new id. Nothing half-written or planted reaches the store.
Result<std::string> run_into_new_image(const fs::path& ffmpeg, const ScratchFolder& scratch,
                                       const OpenedFolder& screenshots, const std::string& prefix,
                                       const std::function<Args(const std::string& output)>& args_for,
                                       const std::string& failure_label) {
    const fs::path output = scratch.path() / "output.png";
    if (auto failure = reserve_output(output)) return wrap_error(failure_label, *failure);
    Result<SidecarOutput> run = run_sidecar("FFmpeg", ffmpeg, "ffmpeg", args_for(output.string()), kPictureRunLimits);
    if (!run) return run.error();
    if (run->exit_code != 0) return make_error(failure_message(failure_label, *run));
    Result<Bytes> made = read_pinned_file(output);
    if (!made) return wrap_error(failure_label, made.message() == kNotRegularFile ? kOutputNotRegular : made.message());
    if (Result<PngFacts> facts = png_facts(*made); !facts) return wrap_error(failure_label, facts.message());
    Result<std::string> id = create_new_image(screenshots, prefix, view_of(*made));
    if (!id) return wrap_error(failure_label, id.message());
    return id;
}

// The largest file an 8K picture makes: 16-bit RGBA stored without
// compression, with room for its metadata.
constexpr std::uint64_t kMaxPictureFileBytes = kMaxPicturePixels * 8 + (std::uint64_t{16} << 20);

const std::string kUnknownPictureFormat = "画像ファイルの中身が PNG・JPEG・WebP・GIF・BMP のいずれでもありません: ";
const std::string kUnreadablePictureSize = "画像の大きさをヘッダーから読み取れません（壊れた画像ファイルです）: ";

std::string picture_too_large_message(const PictureSize& size) {
    return "画像が大きすぎます（" + std::to_string(size.width) + "×" + std::to_string(size.height) + "、上限は " +
           std::to_string(kMaxPictureWidth) + "×" + std::to_string(kMaxPictureHeight) + " の画素数）";
}

}  // namespace

Result<std::string> crop_image(const AppHandle& app, const std::string& session_id, const std::string& image_id,
                               std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    static const std::string kFailed = "画像のトリミングに失敗しました";
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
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
    const std::string copy = "source.png";
    if (auto failure = write_file_in(scratch->folder(), copy, view_of(*source), true)) return wrap_error(kFailed, *failure);
    const std::string copy_path = (scratch->path() / copy).string();
    return run_into_new_image(
        *ffmpeg, *scratch, screenshots->folder, image_id + "_cropped_",
        [&](const std::string& output) { return crop_args(copy_path, x, y, width, height, output); }, kFailed);
}

Result<std::string> copy_image_to_session(const AppHandle& app, const std::string& source_path,
                                          const std::string& session_id) {
    static const std::string kFailed = "画像の変換に失敗しました";
    const OpenedFile source = open_regular_file(source_path);
    if (source.missing) return make_error("ファイルが見つかりません: " + source_path);
    const std::string extension = lower_extension(source_path);
    if (!is_import_extension(extension)) return make_error("許可されていないファイル形式です: " + extension);
    if (source.error == kNotRegularFile) return make_error("画像ファイルではありません: " + source_path);
    if (!source.ok()) return wrap_error(kFailed, source.error);
    // FFmpeg would allocate whatever any frame header asks for before it
    // finds the data short, and it reads far more formats than the picker
    // offers: only a file whose every frame size is known here reaches it,
    // whatever its name says. It gets a private copy of the bytes checked,
    // not the name, which it would open again.
    Bytes bytes;
    if (auto failure = read_opened_file(source, bytes, kMaxPictureFileBytes)) return wrap_error(kFailed, *failure);
    const PictureHeaders headers = read_picture_headers(view_of(bytes));
    if (headers.format.empty()) return make_error(kUnknownPictureFormat + source_path);
    if (!headers.largest) return make_error(kUnreadablePictureSize + source_path);
    if (is_past_pixel_bound(*headers.largest)) return make_error(picture_too_large_message(*headers.largest));
    Result<fs::path> ffmpeg = sidecar_path(app, "ffmpeg");
    if (!ffmpeg) return wrap_error("FFmpeg バイナリの検索に失敗しました", ffmpeg.message());
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session.error();
    const OpenedFolder screenshots = open_folder_in(*session, kScreenshotsFolder, true);
    if (!screenshots.ok()) return wrap_error("ディレクトリの作成に失敗しました", screenshots.error);
    Result<ScratchFolder> scratch = ScratchFolder::create("image_import_");
    if (!scratch) return wrap_error(kFailed, scratch.message());
    const std::string copy = "source." + std::string(headers.format);
    if (auto failure = write_file_in(scratch->folder(), copy, view_of(bytes), true)) return wrap_error(kFailed, *failure);
    const std::string input = file_protocol_input((scratch->path() / copy).string());
    return run_into_new_image(
        *ffmpeg, *scratch, screenshots, "manual_",
        [&](const std::string& output) { return copy_image_args(input, output); }, kFailed);
}

}  // namespace qv::media
