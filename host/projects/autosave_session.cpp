#include "projects/autosave_session.h"

#include "common/json_file.h"
#include "projects/project_paths.h"
#include "projects/project_summary.h"

namespace qv::projects {

std::set<std::string> autosave_session_ids(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return {};
    // Within the bounds of every read of the autosave; a damaged one is the
    // page's to set aside when it asks for it.
    JsonFileRead read = read_json_file(*path);
    if (read.state != JsonFileRead::State::read) return {};
    // The one reader of an autosave's facts, which walks the text without
    // building it: this runs at every start, before the window opens.
    Result<ProjectSummary> summary = summarize_autosave_text(std::move(read.text));
    if (!summary || summary->session_id.empty()) return {};
    return {summary->session_id};
}

}  // namespace qv::projects
