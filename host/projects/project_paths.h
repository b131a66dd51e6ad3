// Where the project store keeps its files inside the application data
// folder:
//   <data>/projects/<id>.qvproj   one archive per project
//   <data>/projects.json          the project index
//   <data>/temp_edit.json         the autosave text
// Each function asks the application handle again (nothing is cached) and
// creates the folders it needs, never the files.
#pragma once

#include <filesystem>
#include <string>

#include "common/app_handle.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace qv::projects {

Result<std::filesystem::path> projects_dir(const AppHandle& app);
Result<std::filesystem::path> project_index_path(const AppHandle& app);
Result<std::filesystem::path> autosave_path(const AppHandle& app);

// The projects folder opened, created where missing, and reached from the
// data folder's descriptor without following a link: its archives are
// opened, replaced and removed by name in it (common/regular_file.h).
struct ProjectsFolder {
    UniqueFd fd;
};
Result<ProjectsFolder> open_projects_dir(const AppHandle& app);

// "<id>.qvproj"; the id must have passed is_valid_project_id.
std::string archive_name(const std::string& project_id);

// A file is present when its metadata can be read; one that cannot be
// examined counts as absent.
bool file_exists(const std::filesystem::path& path);

}  // namespace qv::projects
