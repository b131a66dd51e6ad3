// The project index, the autosave text and the projects folder. Both texts
// belong to the page's project library: they are stored and returned byte
// for byte and never parsed here.
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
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

// The whole file as UTF-8 text; the error is the lower text.
Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::string text;
    if (auto error = read_file(path, text)) return make_error(*error);
    if (auto error = utf8_error(text)) return make_error(*error);
    return text;
}

}  // namespace

Result<std::string> get_projects_dir(const AppHandle& app) {
    Result<std::filesystem::path> folder = projects_dir(app);
    if (!folder) return folder.error();
    return path_text(*folder);
}

Result<std::string> load_project_index(const AppHandle& app) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    if (!file_exists(*path)) return std::string(kEmptyIndex);
    Result<std::string> text = read_utf8_file(*path);
    if (!text) return wrap_error("プロジェクトインデックスの読み込みに失敗しました", text.message());
    return text;
}

Status save_project_index(const AppHandle& app, const std::string& index_json) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    return replace_text_file(*path, index_json,
                             {"一時ファイルの書き込みに失敗しました",
                              "インデックスファイルの保存に失敗しました"});
}

Result<std::optional<std::string>> load_autosave(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    if (!file_exists(*path)) return std::optional<std::string>();
    Result<std::string> text = read_utf8_file(*path);
    if (!text) return wrap_error("オートセーブの読み込みに失敗しました", text.message());
    return std::optional<std::string>(std::move(*text));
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
