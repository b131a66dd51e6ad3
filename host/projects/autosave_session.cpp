#include "projects/autosave_session.h"

#include <nlohmann/json.hpp>

#include "common/json_file.h"
#include "projects/project_paths.h"

namespace qv::projects {

std::set<std::string> autosave_session_ids(const AppHandle& app) {
    Result<std::filesystem::path> path = autosave_path(app);
    if (!path) return {};
    // Within the bounds of every read of the autosave; a damaged one is the
    // page's to set aside when it asks for it.
    const JsonFileRead read = read_json_file(*path);
    if (read.state != JsonFileRead::State::read) return {};
    const nlohmann::json document = nlohmann::json::parse(read.text, nullptr, false);
    if (!document.is_object()) return {};
    const auto state = document.find("app_state");
    if (state == document.end() || !state->is_object()) return {};
    const auto session = state->find("session_id");
    if (session == state->end() || !session->is_string()) return {};
    return {session->get<std::string>()};
}

}  // namespace qv::projects
