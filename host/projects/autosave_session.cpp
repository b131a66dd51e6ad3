#include "projects/autosave_session.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_file.h"
#include "common/log.h"
#include "media/earlier_media.h"
#include "media/session_folder.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
#include "projects/project_summary.h"

namespace qv::projects {

namespace {

std::optional<ProjectSummary> autosave_summary(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return std::nullopt;
    // Within the bounds of every read of the autosave; a damaged one is the
    // page's to set aside when it asks for it.
    JsonFileRead read = read_json_file(*path);
    if (read.state != JsonFileRead::State::read) return std::nullopt;
    // The one reader of an autosave's facts, which walks the text without
    // building it: this runs at every start, before the window opens.
    Result<ProjectSummary> summary = summarize_autosave_text(std::move(read.text));
    if (!summary) return std::nullopt;
    return std::move(*summary);
}

// The whole document is read and written again, its members in their
// order; only an autosave of an earlier root comes here, once.
void name_screenshots_folder(const AppHandle& app, const std::string& folder) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return;
    JsonFileRead read = read_json_file(*path);
    if (read.state != JsonFileRead::State::read) return;
    replace_lone_surrogate_escapes(read.text);
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(read.text, nullptr, false);
    read.text.clear();
    if (!document.is_object() || !document.contains("app_state") || !document["app_state"].is_object()) return;
    document["app_state"]["screenshot_dir"] = folder;
    const std::string text = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (Status saved = save_autosave(app, text); !saved) {
        log_line("the autosave still names its earlier screenshots folder: " + saved.message());
        return;
    }
    log_line("the autosave names its screenshots folder in the media root now");
}

}  // namespace

std::set<std::string> settle_autosave_media(const AppHandle& app) {
    std::optional<ProjectSummary> summary = autosave_summary(app);
    if (!summary || summary->session_id.empty()) return {};
    const std::string& id = summary->session_id;
    media::bring_over_earlier_sessions({id});
    if (summary->screenshot_dir && media::names_session_screenshots(*summary->screenshot_dir, id)) {
        Result<std::filesystem::path> root = media::ensure_media_root();
        const std::string own = root ? (*root / id / media::kScreenshotsFolder).string() : std::string();
        if (root && own != *summary->screenshot_dir) name_screenshots_folder(app, own);
    }
    return {id};
}

}  // namespace qv::projects
