/*
 * Works out where the app's stores live under its data folder and creates the folders on the way,
 * so a caller gets either a usable location or an error text ready to show. The index and the
 * autosave sit directly in the data folder, the archives in its `projects` subfolder.
 * `open_projects_dir` goes one step further and returns an open descriptor in place of a path.
 */
#include "projects/project_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <system_error>

#include "common/files.h"

namespace qv::projects {

namespace {

Result<std::filesystem::path> app_data_folder(const AppHandle& app) {
    Result<std::filesystem::path> folder = app.app_data_dir();
    if (!folder) return wrap_error("アプリデータディレクトリの取得に失敗しました", folder.message());
    return folder;
}

// The error text of a failed folder creation, or nothing.
std::optional<std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    // A folder that already exists is no error here, so every call may repeat this.
    std::filesystem::create_directories(folder, ec);
    if (!ec) return std::nullopt;
    // `os_error_text` takes an errno number, which only these two categories carry; another
    // category words its own message.
    return ec.category() == std::generic_category() || ec.category() == std::system_category()
               ? os_error_text(ec.value())
               : ec.message();
}

// Creates the folder only; the named file may still be missing.
Result<std::filesystem::path> file_in_data_folder(const AppHandle& app, const char* name) {
    Result<std::filesystem::path> folder = app_data_folder(app);
    if (!folder) return folder;
    if (auto error = create_folders(*folder)) {
        return wrap_error("アプリデータディレクトリの作成に失敗しました", *error);
    }
    return *folder / name;
}

}  // namespace

Result<std::filesystem::path> projects_dir(const AppHandle& app) {
    Result<std::filesystem::path> folder = app_data_folder(app);
    if (!folder) return folder;
    std::filesystem::path projects = *folder / "projects";
    if (auto error = create_folders(projects)) {
        return wrap_error("プロジェクトディレクトリの作成に失敗しました", *error);
    }
    return projects;
}

Result<std::filesystem::path> project_index_path(const AppHandle& app) {
    return file_in_data_folder(app, "projects.json");
}

Result<std::filesystem::path> autosave_path(const AppHandle& app) {
    return file_in_data_folder(app, "temp_edit.json");
}

Result<ProjectsFolder> open_projects_dir(const AppHandle& app) {
    Result<std::filesystem::path> folder = projects_dir(app);
    if (!folder) return folder.error();
    // The data folder is where the system says, links and all; the
    // projects folder in it is the app's own.
    UniqueFd data(::open(folder->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // `O_NOFOLLOW` makes this fail when `projects` is itself a symbolic link. If the data folder
    // did not open, -1 stands in and `errno` still holds that first failure for the message below.
    UniqueFd projects(data.valid() ? ::openat(data.get(), folder->filename().c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                   : -1);
    if (!projects.valid()) return wrap_error("プロジェクトディレクトリの作成に失敗しました", os_error_text(errno));
    return ProjectsFolder{std::move(projects)};
}

std::string archive_name(const std::string& project_id) { return project_id + ".qvproj"; }

// Follows links, so a dangling one counts as absent, as does a path that cannot be examined; a
// folder counts as present.
bool file_exists(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace qv::projects
