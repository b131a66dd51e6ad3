// Moving whole project archives in and out of the projects folder. None of
// these touches the project index: the page updates it afterwards.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/files.h"
#include "common/uuid.h"
#include "projects/archive_entries.h"
#include "projects/archive_summary.h"
#include "projects/file_copy.h"
#include "projects/id_rules.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
#include "projects/project_summary.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "projects/user_path.h"
#include "projects/zip_reader.h"

namespace qv::projects {

namespace {

// Narrows a count to the 32 bits of the result by capping it, so 5,000,000,000 becomes
// 4,294,967,295 instead of wrapping to a small number.
std::uint32_t clamp_count(std::uint64_t count) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Result<ImportProjectResult> import_project(const AppHandle& app, const std::string& source_path) {
    if (Status s = check_user_path(source_path); !s) return s.error();
    OpenedFile source = open_regular_file(source_path);
    if (source.missing) return make_error("ファイルが見つかりません");
    if (!source.ok()) return wrap_error("ファイルを開けません", source.error);
    // This one descriptor serves the summary, the load check and the copy, so all three work on
    // the same file even if another is moved to the path meanwhile.
    const UniqueFd& fd = source.fd;

    // Comes before the load check, so a fault in project.json is reported in the summary's words.
    Result<ProjectSummary> summary = read_archive_summary(fd.get());
    if (!summary) return summary.error();
    // An archive that imports must load, checked before anything is copied.
    if (Result<ProjectTexts> loadable = read_loadable_texts(fd.get()); !loadable) return loadable.error();

    // A new id for each import: the same file imported twice gives two projects.
    const std::string project_id = new_uuid_v4();
    // Opened only after the archive has passed, so a refused one leaves nothing in the folder.
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    // The archive is stored exactly as the user's file is, never repacked.
    if (auto error = copy_into_folder(fd.get(), folder->fd.get(), archive_name(project_id))) {
        return wrap_error("インポートに失敗しました", *error);
    }
    return ImportProjectResult{project_id, summary->title, summary->video_filename,
                               clamp_count(summary->chapter_count), clamp_count(summary->step_count)};
}

Status export_project(const AppHandle& app, const std::string& project_id,
                      const std::string& dest_path) {
    // The id becomes part of a file name, so it is checked before any path is built from it.
    if (!is_valid_project_id(project_id)) return make_error("不正なプロジェクトIDです");
    if (Status s = check_user_path(dest_path); !s) return s;
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    OpenedFile archive = open_regular_file_in(folder->fd.get(), archive_name(project_id));
    if (archive.missing) return make_error("プロジェクトファイルが見つかりません");
    if (!archive.ok()) return wrap_error("エクスポートに失敗しました", archive.error);
    // A failed copy must leave an earlier file at `dest_path` as it was.
    if (auto error = copy_into_place(archive.fd.get(), dest_path)) {
        return wrap_error("エクスポートに失敗しました", *error);
    }
    return ok_status();
}

Status delete_project(const AppHandle& app, const std::string& project_id) {
    if (!is_valid_project_id(project_id)) return make_error("不正なプロジェクトIDです");
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    // An archive that is already gone counts as deleted, so a repeated delete succeeds. With flags
    // 0, unlinkat does not remove a directory; that comes back as an error.
    if (::unlinkat(folder->fd.get(), archive_name(project_id).c_str(), 0) != 0 && errno != ENOENT) {
        return wrap_error("プロジェクトファイルの削除に失敗しました", os_error_text(errno));
    }
    return ok_status();
}

}  // namespace qv::projects
