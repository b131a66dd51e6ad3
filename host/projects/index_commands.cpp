// The project index, the autosave text and the projects folder. Both texts
// belong to the page's project library: they are stored and returned byte
// for byte, and read within the bounds of an imported project, since the
// page parses them at start while the window waits.
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/json_file.h"
#include "common/log.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
#include "projects/project_summary.h"
#include "common/utf8_text.h"

namespace qv::projects {

namespace {

constexpr char kEmptyIndex[] = R"({"projects":[]})";

struct ReplaceMessages {
    const char* write_failed;
    const char* rename_failed;
};

Status replace_text_file(const std::filesystem::path& target, const std::string& text,
                         const ReplaceMessages& messages) {
    std::optional<ReplaceFailure> failure = replace_file(target, text);
    if (!failure) return ok_status();
    return wrap_error(failure->stage == ReplaceStage::write_temp ? messages.write_failed
                                                                 : messages.rename_failed,
                      failure->detail);
}

// The file's UTF-8 text, nothing when there is none, or the file set aside
// when it is out of bounds; a file that cannot be read, or not be moved out
// of the way, fails with `read_failed` and the lower text.
Result<StoredText> read_stored_text(const std::filesystem::path& path, const char* read_failed) {
    JsonFileRead read = read_json_file(path);
    switch (read.state) {
    case JsonFileRead::State::missing:
        return StoredText{};
    case JsonFileRead::State::failed:
        return wrap_error(read_failed, read.text);
    case JsonFileRead::State::out_of_bounds: {
        Result<std::filesystem::path> kept = set_aside(path);
        if (!kept) return wrap_error(read_failed, read.text + " (it could not be kept aside: " + kept.message() + ")");
        const SetAsideFile set{path.filename().string(), kept->filename().string(), read.text};
        log_line(set.file + " was set aside as " + set.kept_as + ": " + set.reason);
        return StoredText{std::nullopt, set};
    }
    case JsonFileRead::State::read:
        break;
    }
    if (auto error = utf8_error(read.text)) return wrap_error(read_failed, *error);
    return StoredText{std::move(read.text), std::nullopt};
}

// A saved time is an ISO 8601 text of some thirty characters; anything much
// longer is no time the dialog can show.
constexpr std::size_t kMaxSavedTimeBytes = 64;

std::uint64_t utf16_length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80) ++units;  // each character's first byte
        if (byte >= 0xF0) ++units;           // four bytes: a surrogate pair
    }
    return units;
}

}  // namespace

Result<std::string> get_projects_dir(const AppHandle& app) {
    Result<std::filesystem::path> folder = projects_dir(app);
    if (!folder) return folder.error();
    return path_text(*folder);
}

Result<StoredText> load_project_index(const AppHandle& app) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    Result<StoredText> index = read_stored_text(*path, "プロジェクトインデックスの読み込みに失敗しました");
    if (index && !index->text && !index->set_aside) index->text = kEmptyIndex;
    return index;
}

Status save_project_index(const AppHandle& app, const std::string& index_json) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    return replace_text_file(*path, index_json,
                             {"一時ファイルの書き込みに失敗しました",
                              "インデックスファイルの保存に失敗しました"});
}

Result<StoredText> load_autosave(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    return read_stored_text(*path, "オートセーブの読み込みに失敗しました");
}

Result<AutosaveOffer> load_autosave_summary(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    Result<StoredText> stored = read_stored_text(*path, "オートセーブの読み込みに失敗しました");
    if (!stored) return stored.error();
    if (!stored->text) return AutosaveOffer{std::nullopt, stored->set_aside};
    const std::uint64_t length = utf16_length(*stored->text);
    Result<ProjectSummary> summary = summarize_autosave_text(std::move(*stored->text));
    if (!summary) {
        log_line("the autosave is left unoffered: " + summary.message());
        return AutosaveOffer{};
    }
    std::optional<std::string> saved_at;
    if (!summary->saved_at.empty() && summary->saved_at.size() <= kMaxSavedTimeBytes) saved_at = summary->saved_at;
    return AutosaveOffer{AutosaveSummary{saved_at, length}, std::nullopt};
}

Status save_autosave(const AppHandle& app, const std::string& autosave_json) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    return replace_text_file(*path, autosave_json,
                             {"オートセーブの書き込みに失敗しました",
                              "オートセーブファイルの保存に失敗しました"});
}

Status delete_autosave(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    if (!file_exists(*path)) return ok_status();
    if (::unlink(path->c_str()) != 0) {
        return wrap_error("オートセーブファイルの削除に失敗しました", os_error_text(errno));
    }
    return ok_status();
}

}  // namespace qv::projects
