// load_project: returns the two JSON texts of an archive and unpacks its
// images into the screenshots folder of the media session "project_<id>",
// where the screenshot commands find them by image id.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "common/files.h"
#include "common/json_file.h"
#include "media/session_folder.h"
#include "projects/archive_entries.h"
#include "projects/id_rules.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
#include "common/unique_fd.h"
#include "common/utf8_text.h"
#include "projects/zip_reader.h"

namespace qv::projects {

namespace {

struct ProjectTexts {
    std::string project_json;
    std::string meta_json;
};

// The page parses both texts while the window waits, so one that nests too
// deeply is refused here as unreadable, before any image is unpacked.
Result<std::string> take_text(TextEntry& entry, const std::string& name) {
    switch (entry.state) {
    case TextEntry::State::read:
        if (auto out_of_bounds = json_bounds_error(entry.text)) {
            return wrap_error(name + "の読み込みに失敗しました", *out_of_bounds);
        }
        return std::move(entry.text);
    case TextEntry::State::read_failed:
        return wrap_error(name + "の読み込みに失敗しました", entry.text);
    default:
        return make_error(name + "が見つかりません");
    }
}

Result<ProjectTexts> read_project_texts(int fd) {
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(fd);
    if (!reader) return wrap_error("ZIPファイルの読み込みに失敗しました", reader.message());
    Result<std::vector<TextEntry>> entries =
        read_text_entries(**reader, {"project.json", "meta.json"});
    if (!entries) return wrap_error("ZIPファイルの読み込みに失敗しました", entries.message());
    Result<std::string> project = take_text((*entries)[0], "project.json");
    if (!project) return project.error();
    Result<std::string> meta = take_text((*entries)[1], "meta.json");
    if (!meta) return meta.error();
    return ProjectTexts{std::move(*project), std::move(*meta)};
}

// Writes the current entry under a new temporary name and renames it over
// the image, so a damaged entry never destroys a good image already there,
// and a link planted under either name is replaced, never followed. The
// temporary name is short, so any name the archive may hold fits beside it.
Status extract_image(ZipReader& reader, const std::filesystem::path& target) {
    std::string temp = (target.parent_path() / ".extracting-XXXXXX").string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return wrap_error("画像ファイルの作成に失敗しました", os_error_text(errno));
    if (::fchmod(fd.get(), 0644) != 0) {
        ::unlink(temp.c_str());
        return wrap_error("画像ファイルの作成に失敗しました", os_error_text(errno));
    }

    std::optional<EntryError> failure = reader.read_entry(
        [&](std::string_view piece) -> std::optional<std::string> {
            while (!piece.empty()) {
                ssize_t n = ::write(fd.get(), piece.data(), piece.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return os_error_text(errno);
                }
                piece.remove_prefix(static_cast<size_t>(n));
            }
            return std::nullopt;
        },
        kMaxImageBytes);
    Status status = ok_status();
    if (failure) {
        switch (failure->kind) {
        case EntryFailure::unopenable:
            status = wrap_error("ZIPエントリの読み込みに失敗しました", failure->text);
            break;
        case EntryFailure::sink_failed:
            status = wrap_error("画像ファイルの書き込みに失敗しました", failure->text);
            break;
        default:
            status = wrap_error("画像データの読み込みに失敗しました", failure->text);
        }
    } else if (fd.close() != 0) {
        status = wrap_error("画像ファイルの書き込みに失敗しました", os_error_text(errno));
    } else if (std::rename(temp.c_str(), target.c_str()) != 0) {
        status = wrap_error("画像ファイルの書き込みに失敗しました", os_error_text(errno));
    }
    // The folder is a scratch copy of the archive, which stays the source
    // of truth; images are not flushed one by one.
    if (!status) ::unlink(temp.c_str());
    return status;
}

// Main and candidate images land in one folder. A step's own image wins
// over any other entry of the same file name, whatever their order. The
// names of the images this load added are kept in `created`.
Status extract_images(ZipReader& reader, const std::filesystem::path& folder, std::set<std::string>& created) {
    std::set<std::string> main_images;
    for (;;) {
        Result<std::optional<ZipEntry>> entry = reader.next_entry();
        if (!entry) return wrap_error("ZIPエントリの読み込みに失敗しました", entry.message());
        if (!*entry) return ok_status();
        std::optional<std::string> file = image_file_name((*entry)->name);
        if (!file || !(*entry)->regular_file) continue;
        const bool is_main = (*entry)->name.starts_with("images/main/");
        if (!is_main && main_images.contains(*file)) continue;
        const bool was_there = file_exists(folder / *file);
        if (Status s = extract_image(reader, folder / *file); !s) return s;
        if (!was_there) created.insert(*file);
        if (is_main) main_images.insert(*file);
    }
}

// A load that fails part-way takes back the images it added, so the folder
// holds what it held before (images it replaced keep the archive's bytes).
Status extract_all_or_nothing(int fd, const std::filesystem::path& folder) {
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(fd);
    if (!reader) return wrap_error("ZIPファイルの読み込みに失敗しました", reader.message());
    std::set<std::string> created;
    Status extracted = extract_images(**reader, folder, created);
    if (!extracted) {
        for (const std::string& file : created) ::unlink((folder / file).c_str());
    }
    return extracted;
}

}  // namespace

Result<LoadProjectResult> load_project(const AppHandle& app, const std::string& project_id) {
    if (!is_valid_project_id(project_id)) return make_error("不正なプロジェクトIDです");
    Result<std::filesystem::path> folder = projects_dir(app);
    if (!folder) return folder.error();
    const std::filesystem::path archive = archive_path(*folder, project_id);
    if (!file_exists(archive)) return make_error("プロジェクトファイルが見つかりません");

    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return wrap_error("プロジェクトファイルを開けません", os_error_text(errno));

    Result<ProjectTexts> texts = read_project_texts(fd.get());
    if (!texts) return texts.error();

    Result<OpenedFolder> screenshots = media::open_screenshots_folder("project_" + project_id, true);
    if (!screenshots) return screenshots.error();
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return wrap_error("ZIPファイルの読み込みに失敗しました", os_error_text(errno));
    }
    // By its pinned path: every image lands in the folder opened here.
    if (Status s = extract_all_or_nothing(fd.get(), screenshots->pinned()); !s) return s.error();

    return LoadProjectResult{std::move(texts->project_json), std::move(texts->meta_json),
                             path_text(screenshots->named)};
}

}  // namespace qv::projects
