#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "common/files.h"
#include "common/utf8_text.h"
#include "media/base64.h"
#include "media/image_id.h"
#include "media/media_commands.h"
#include "media/new_image.h"
#include "media/parallel_runs.h"
#include "media/picture_size.h"
#include "media/png_facts.h"
#include "media/screenshot_file.h"
#include "media/session_folder.h"
#include "media/whole_pictures.h"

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
    Result<OpenedFolder> folder = open_screenshots_folder(session_id, false);
    if (!folder) return folder.error();
    if (folder->missing) return std::vector<std::string>();
    const auto unreadable = [](const std::string& why) {
        return wrap_error("スクリーンショットディレクトリの読み込みに失敗しました", why);
    };
    if (!folder->ok()) return unreadable(folder->error);
    // A copy of the descriptor: closedir closes what it was given.
    DIR* dir = ::fdopendir(::fcntl(folder->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir) return unreadable(os_error_text(errno));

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

// A file written this recently may be written again within the file
// system's timestamp granularity without its stat data changing.
constexpr long long kSettledNanoseconds = 2'000'000'000;

// What one check of a picture's data holds: its read buffer and zlib's window.
constexpr std::uint64_t kCheckBytes = std::uint64_t{1} << 20;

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

}  // namespace

Result<std::string> read_screenshot_base64(const std::string& session_id, const std::string& image_id) {
    Result<Bytes> bytes = read_screenshot_bytes(session_id, image_id);
    if (!bytes) return bytes.error();
    std::string data_url(kPngDataUrlPrefix);
    data_url += base64_encode(view_of(*bytes));
    return data_url;
}

Result<Bytes> read_screenshot_bytes(const std::string& session_id, const std::string& image_id) {
    // The id is checked before the session folder is touched.
    if (!is_valid_image_id(image_id)) return make_error(invalid_image_id_message(image_id));
    Result<ScreenshotFolder> folder = open_screenshot_folder(session_id);
    if (!folder) return folder.error();
    return read_screenshot_file(*folder, image_id);
}

nlohmann::ordered_json read_screenshot_headers(const std::string& session_id, const std::vector<std::string>& image_ids) {
    // Built as a plain list of members: looking each id up in the ordered
    // object as it grows would cost the square of the count.
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(answer.get_ref<nlohmann::ordered_json::object_t&>());
    members.reserve(image_ids.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(image_ids.size());
    const Result<ScreenshotFolder> folder = open_screenshot_folder(session_id);
    // The headers first; the files they pass are then read whole, a few at a
    // time, for whether their image data inflates: a picture an export takes
    // as it is goes into the documents without being decoded on the way.
    std::vector<std::pair<UniqueFd, std::string>> to_check;  // with their version
    std::vector<std::size_t> checked_member;
    for (const std::string& image_id : image_ids) {
        if (!seen.insert(image_id).second) continue;
        nlohmann::ordered_json entry;
        Result<OpenedFile> file = folder ? open_screenshot(*folder, image_id) : Result<OpenedFile>(folder.error());
        if (file) {
            Result<PngFacts> facts = read_png_facts(file->fd.get());
            if (facts) {
                entry = {{"width", facts->width}, {"height", facts->height}, {"plainRgb", facts->plain_rgb}};
                std::string version = file_version(file->info);
                if (!version.empty()) entry["version"] = version;
                checked_member.push_back(members.size());
                to_check.emplace_back(std::move(file->fd), std::move(version));
            } else {
                entry = {{"error", kScreenshotReadFailed + (": " + image_id + ": " + facts.message())}};
            }
        } else {
            entry = {{"error", file.message()}};
        }
        members.emplace_back(image_id, std::move(entry));
    }
    std::vector<std::optional<std::string>> faults(to_check.size());
    run_indexed(to_check.size(), [&](std::size_t i) -> std::optional<std::string> {
        faults[i] = picture_data_fault(to_check[i].first.get(), to_check[i].second);
        return std::nullopt;
    }, parallel_limit(kCheckBytes));
    for (std::size_t i = 0; i < faults.size(); ++i) {
        if (!faults[i]) continue;
        auto& [image_id, entry] = members[checked_member[i]];
        entry = {{"error", kScreenshotReadFailed + (": " + image_id + ": " + *faults[i])}};
    }
    return answer;
}

Result<std::string> write_screenshot_base64(const std::string& session_id, const std::string& data_url) {
    if (!starts_with(data_url, kPngDataUrlPrefix)) {
        return make_error("不正なdata URL形式です（data:image/png;base64, が必要です）");
    }
    Result<std::string> bytes = base64_decode(std::string_view(data_url).substr(kPngDataUrlPrefix.size()));
    if (!bytes) return wrap_error("Base64デコードに失敗しました", bytes.message());
    // Stored, it would be decoded by every reader of the session.
    if (const std::optional<PictureSize> size = declared_picture_size(*bytes); size && is_past_pixel_bound(*size)) {
        return wrap_error("画像の保存に失敗しました", pixels_error(size->width, size->height).value());
    }
    Result<OpenedFolder> session = open_session_folder(session_id);
    if (!session) return session.error();
    const OpenedFolder folder = open_folder_in(*session, kScreenshotsFolder, true);
    if (!folder.ok()) return wrap_error("ディレクトリの作成に失敗しました", folder.error);

    Result<std::string> id = create_new_image(folder, "edited_", *bytes);
    if (!id) return wrap_error("画像の保存に失敗しました", id.message());
    return *id;
}

}  // namespace qv::media
