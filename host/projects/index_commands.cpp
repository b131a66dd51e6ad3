// The project index, the autosave text and the projects folder. Both texts
// belong to the page's project library and are read within the bounds of an
// imported project, since the page parses them at start while the window
// waits. The autosave is stored and returned byte for byte; the index too,
// except that it always lists every archive of the projects folder
// (index_rebuild.h). A file the page could not take is set aside, never
// deleted or written over.
#include <unistd.h>

#include <cerrno>

#include "common/files.h"
#include "common/json_file.h"
#include "common/log.h"
#include "projects/index_rebuild.h"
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

// Keeps a file the page cannot take aside, under another name, and says so.
Result<SetAsideFile> keep_aside(const std::filesystem::path& path, const std::string& reason, const char* read_failed) {
    Result<std::filesystem::path> kept = set_aside(path);
    if (!kept) return wrap_error(read_failed, reason + " (it could not be kept aside: " + kept.message() + ")");
    SetAsideFile set{path.filename().string(), kept->filename().string(), reason};
    log_line(set.file + " was set aside as " + set.kept_as + ": " + set.reason);
    return set;
}

// The file's UTF-8 text, nothing when there is none, or the file set aside
// when it cannot be read, is out of bounds or is no UTF-8 text; a file that
// cannot be moved out of the way fails with `read_failed` and the lower text.
Result<StoredText> read_stored_text(const std::filesystem::path& path, const char* read_failed) {
    JsonFileRead read = read_json_file(path);
    switch (read.state) {
    case JsonFileRead::State::missing:
        return StoredText{};
    case JsonFileRead::State::failed:
    case JsonFileRead::State::out_of_bounds:
        break;
    case JsonFileRead::State::read:
        if (auto error = utf8_error(read.text)) {
            read.text = *error;
            break;
        }
        return StoredText{std::move(read.text), std::nullopt};
    }
    Result<SetAsideFile> kept = keep_aside(path, read.text, read_failed);
    if (!kept) return kept.error();
    return StoredText{std::nullopt, std::move(*kept)};
}

// The longest document the page's editor opens, in UTF-16 units.
constexpr std::uint64_t kMaxDocumentLength = 32ull << 20;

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

// The index as the list needs it: one that cannot be read whole is set
// aside, what of it can be read is kept, and every archive in the projects
// folder that it does not list is listed again from its own summary.
Result<StoredText> load_project_index(const AppHandle& app) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    constexpr char kReadFailed[] = "プロジェクトインデックスの読み込みに失敗しました";
    Result<StoredText> index = read_stored_text(*path, kReadFailed);
    if (!index) return index;
    std::string text = index->text.value_or(kEmptyIndex);
    IndexRead read = read_index_text(text);
    if (read.damage) {
        Result<SetAsideFile> kept = keep_aside(*path, *read.damage, kReadFailed);
        if (!kept) return kept.error();
        index->set_aside = std::move(*kept);
    }
    if (list_every_archive(read.document, folder->fd.get()) || read.damage) text = index_text(read.document);
    index->text = std::move(text);
    return index;
}

// The page's index, with any archive that it does not list added back: a
// project leaves the list only when its archive was deleted. A text that
// is no index is stored as it is; the next load sets it aside.
Status save_project_index(const AppHandle& app, const std::string& index_json) {
    Result<std::filesystem::path> path = project_index_path(app);
    if (!path) return path.error();
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    IndexRead read = read_index_text(index_json);
    const bool completed = !read.damage && list_every_archive(read.document, folder->fd.get());
    return replace_text_file(*path, completed ? index_text(read.document) : index_json,
                             {"一時ファイルの書き込みに失敗しました",
                              "インデックスファイルの保存に失敗しました"});
}

Result<StoredText> load_autosave(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    return read_stored_text(*path, "オートセーブの読み込みに失敗しました");
}

// An autosave that is not offered back is kept aside, never left where the
// next autosave would write over the work in it: one that cannot be read,
// and one whose `project_data` is no document with chapters, which the
// page could not restore. Only an empty file, which holds none, is no offer
// and stays.
Result<AutosaveOffer> load_autosave_summary(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return path.error();
    constexpr char kReadFailed[] = "オートセーブの読み込みに失敗しました";
    Result<StoredText> stored = read_stored_text(*path, kReadFailed);
    if (!stored) return stored.error();
    if (!stored->text) return AutosaveOffer{std::nullopt, stored->set_aside};
    if (stored->text->empty()) return AutosaveOffer{};
    const std::uint64_t length = utf16_length(*stored->text);
    Result<ProjectSummary> summary = length > kMaxDocumentLength
                                         ? make_error("it is longer than " + std::to_string(kMaxDocumentLength) +
                                                      " characters, more than the editor opens")
                                         : summarize_autosave_text(std::move(*stored->text));
    // Valid JSON of another shape holds no manual the dialog could restore;
    // it may still hold someone's work, so it goes aside like a cut-off one.
    if (summary && !summary->chapters_listed) summary = make_error("its project_data holds no list of chapters");
    if (!summary) {
        Result<SetAsideFile> kept = keep_aside(*path, summary.message(), kReadFailed);
        if (!kept) return kept.error();
        return AutosaveOffer{std::nullopt, std::move(*kept)};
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
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
        return wrap_error("オートセーブファイルの削除に失敗しました", os_error_text(errno));
    }
    return ok_status();
}

}  // namespace qv::projects
