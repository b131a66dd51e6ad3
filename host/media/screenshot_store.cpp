#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/files.h"
#include "common/utf8_text.h"
#include "media/base64.h"
#include "media/image_id.h"
#include "media/media_commands.h"
#include "media/new_image.h"
#include "media/png_facts.h"
#include "media/session_folder.h"

namespace fs = std::filesystem;

namespace qv::media {

namespace {

constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
constexpr std::string_view kPngSuffix = ".png";
// Imported images are not offered in the screenshot picker.
constexpr std::string_view kImportedPrefix = "manual_";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<std::vector<std::string>> list_screenshots(const std::string& session_id) {
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    const fs::path folder = screenshots_folder(*session);

    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::vector<std::string>();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return wrap_error("スクリーンショットディレクトリの読み込みに失敗しました", os_error_text(errno));

    std::vector<std::string> ids;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = utf8_lossy(entry->d_name);
        if (name == "." || name == ".." || !ends_with(name, kPngSuffix)) continue;
        std::string id = name.substr(0, name.size() - kPngSuffix.size());
        if (starts_with(id, kImportedPrefix)) continue;
        ids.push_back(std::move(id));
    }
    ::closedir(dir);
    // std::string compares bytes as unsigned, which is code-point order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

// Encodes the file piece by piece, so only its base64 text is held whole.
// Every piece but the last is a multiple of three bytes, which base64
// encodes without padding.
std::optional<std::string> append_file_base64(const fs::path& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error_text(errno);
    std::string piece(3 * 16384, '\0');
    std::size_t filled = 0;
    std::optional<std::string> failure;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data() + filled, piece.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = os_error_text(errno);
            break;
        }
        filled += static_cast<std::size_t>(n);
        if (n == 0 || filled == piece.size()) {
            out += base64_encode(std::string_view(piece.data(), filled));
            filled = 0;
        }
        if (n == 0) break;
    }
    ::close(fd);
    return failure;
}

// The stored file of a screenshot, with its size; both readers check the
// ids the same way, so neither can be led outside the session's folder.
struct ScreenshotFile {
    fs::path path;
    std::size_t size = 0;
    struct stat info {};
};

// A file written this recently may be written again within the file
// system's timestamp granularity without its stat data changing.
constexpr long long kSettledNanoseconds = 2'000'000'000;

long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

// Which bytes of the file the page saw, for keeping a drawing of them: the
// file's identity, size and change times change whenever the file is written
// or replaced. Empty while the file was written too recently for that to hold.
std::string file_version(const struct stat& info) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds(now) - nanoseconds(info.st_mtim) < kSettledNanoseconds) return "";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(nanoseconds(info.st_mtim)) + ":" + std::to_string(nanoseconds(info.st_ctim));
}

Result<ScreenshotFile> find_screenshot(const std::string& session_id, const std::string& image_id) {
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    fs::path file = screenshots_folder(*session) / (image_id + ".png");
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return make_error("画像ファイルが見つかりません: " + image_id);
    return ScreenshotFile{std::move(file), static_cast<std::size_t>(info.st_size), info};
}

constexpr const char* kReadFailed = "画像の読み込みに失敗しました";

}  // namespace

Result<std::string> read_screenshot_base64(const std::string& session_id, const std::string& image_id) {
    Result<ScreenshotFile> file = find_screenshot(session_id, image_id);
    if (!file) return file.error();
    std::string data_url(kPngDataUrlPrefix);
    data_url.reserve(kPngDataUrlPrefix.size() + (file->size + 2) / 3 * 4);
    if (auto failure = append_file_base64(file->path, data_url)) return wrap_error(kReadFailed, *failure);
    return data_url;
}

Result<Bytes> read_screenshot_bytes(const std::string& session_id, const std::string& image_id) {
    Result<ScreenshotFile> file = find_screenshot(session_id, image_id);
    if (!file) return file.error();
    Bytes bytes;
    if (auto failure = read_file(file->path, bytes)) return wrap_error(kReadFailed, *failure);
    return bytes;
}

nlohmann::ordered_json read_screenshot_headers(const std::string& session_id, const std::vector<std::string>& image_ids) {
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    for (const std::string& image_id : image_ids) {
        Result<PngFacts> facts = make_error("");
        std::string version;
        if (Result<ScreenshotFile> file = find_screenshot(session_id, image_id)) {
            facts = read_png_facts(file->path);
            if (!facts) facts = wrap_error(kReadFailed, image_id + ": " + facts.message());
            version = file_version(file->info);
        } else {
            facts = file.error();
        }
        if (facts) {
            answer[image_id] = {{"width", facts->width}, {"height", facts->height}, {"plainRgb", facts->plain_rgb}};
            if (!version.empty()) answer[image_id]["version"] = version;
        } else {
            answer[image_id] = {{"error", facts.message()}};
        }
    }
    return answer;
}

Result<std::string> write_screenshot_base64(const std::string& session_id, const std::string& data_url) {
    if (!starts_with(data_url, kPngDataUrlPrefix)) {
        return make_error("不正なdata URL形式です（data:image/png;base64, が必要です）");
    }
    Result<std::string> bytes = base64_decode(std::string_view(data_url).substr(kPngDataUrlPrefix.size()));
    if (!bytes) return wrap_error("Base64デコードに失敗しました", bytes.message());
    Result<fs::path> session = ensure_session_dir(session_id);
    if (!session) return session.error();
    const fs::path folder = screenshots_folder(*session);
    if (auto failure = create_private_folder(folder)) return wrap_error("ディレクトリの作成に失敗しました", *failure);

    Result<NewImage> image = create_new_image(folder, "edited_", *bytes);
    if (!image) return wrap_error("画像の保存に失敗しました", image.message());
    return image->id;
}

}  // namespace qv::media
