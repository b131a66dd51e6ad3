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
#include "common/regular_file.h"
#include "media/png_facts.h"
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

// Writes the current entry under a new temporary name and renames it over
// the image, so a damaged entry never destroys a good image already there,
// and a link planted under either name is replaced, never followed. The
// temporary name is short, so any name the archive may hold fits beside it.
// An entry that does not read as a whole PNG within the pixel bound is left
// out (`damaged` says why), and one stored under another name (zip_reader.h)
// is left out as if it were not there (`misnamed`); only what the system
// refuses fails the load. A step's own picture (`is_main`) must also hold
// image data that inflates, so that no document takes a broken stream;
// candidates are only shown, by the web view, and checking them would cost
// each load nine times as much.
Status extract_image(ZipReader& reader, const std::filesystem::path& target, bool is_main,
                     std::optional<std::string>& damaged, bool& misnamed) {
    std::string temp = (target.parent_path() / ".extracting-XXXXXX").string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return wrap_error("画像ファイルの作成に失敗しました", os_error_text(errno));
    if (::fchmod(fd.get(), 0644) != 0) {
        ::unlink(temp.c_str());
        return wrap_error("画像ファイルの作成に失敗しました", os_error_text(errno));
    }

    media::PngChunkCheck png(is_main);
    std::optional<EntryError> failure = reader.read_entry(
        [&](std::string_view piece) -> std::optional<std::string> {
            png.feed(piece);
            if (png.failed()) return std::nullopt;  // left out whatever follows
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
    if (failure && failure->kind == EntryFailure::sink_failed) {
        status = wrap_error("画像ファイルの書き込みに失敗しました", failure->text);
    } else if (failure && failure->kind == EntryFailure::misnamed) {
        misnamed = true;
    } else if (failure) {
        damaged = failure->text;
    } else if (auto fault = png.fault()) {
        damaged = *fault;
    } else if (fd.close() != 0) {
        status = wrap_error("画像ファイルの書き込みに失敗しました", os_error_text(errno));
    } else if (std::rename(temp.c_str(), target.c_str()) != 0) {
        status = wrap_error("画像ファイルの書き込みに失敗しました", os_error_text(errno));
    }
    // The folder is a scratch copy of the archive, which it can be made
    // from again; images are not flushed one by one.
    if (!status || damaged || misnamed) ::unlink(temp.c_str());
    return status;
}

// Main and candidate images land in one folder. A step's own image wins
// over any other entry of the same file name, whatever their order, also
// when it is damaged: a candidate never shows in its place. The names of
// the images this load added are kept in `created`, those it left out in
// `skipped`.
Status extract_images(ZipReader& reader, const std::filesystem::path& folder, std::set<std::string>& created,
                      std::vector<ImageEntry>& skipped) {
    std::set<std::string> main_images;
    for (;;) {
        Result<std::optional<ZipEntry>> entry = reader.next_entry();
        if (!entry) return wrap_error("ZIPエントリの読み込みに失敗しました", entry.message());
        if (!*entry) return ok_status();
        std::optional<std::string> file = image_file_name((*entry)->name);
        if (!file || !(*entry)->regular_file) continue;
        const bool is_main = (*entry)->name.starts_with("images/main/");
        if (!is_main && main_images.contains(*file)) continue;
        if (is_main) main_images.insert(*file);
        const bool was_there = file_exists(folder / *file);
        std::optional<std::string> damaged;
        bool misnamed = false;
        if (Status s = extract_image(reader, folder / *file, is_main, damaged, misnamed); !s) return s;
        if (misnamed) continue;
        if (damaged) {
            skipped.push_back({file->substr(0, file->size() - 4), "", !is_main});
            // A candidate of the same name that this load put there would
            // show in the step's place.
            if (is_main && created.erase(*file) > 0) ::unlink((folder / *file).c_str());
            continue;
        }
        if (!was_there) created.insert(*file);
        // A later entry of the same name that reads makes up for a damaged one.
        std::erase_if(skipped, [&](const ImageEntry& left_out) { return left_out.image_id + ".png" == *file; });
    }
}

// A load that fails part-way takes back the images it added, so the folder
// holds what it held before (images it replaced keep the archive's bytes).
Result<std::vector<ImageEntry>> extract_all_or_nothing(int fd, const std::filesystem::path& folder) {
    Result<std::unique_ptr<ZipReader>> reader = ZipReader::open(fd);
    if (!reader) return wrap_error("ZIPファイルの読み込みに失敗しました", reader.message());
    std::set<std::string> created;
    std::vector<ImageEntry> skipped;
    Status extracted = extract_images(**reader, folder, created, skipped);
    if (!extracted) {
        for (const std::string& file : created) ::unlink((folder / file).c_str());
        return extracted.error();
    }
    return skipped;
}

}  // namespace

Result<LoadProjectResult> load_project(const AppHandle& app, const std::string& project_id) {
    if (!is_valid_project_id(project_id)) return make_error("不正なプロジェクトIDです");
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();
    OpenedFile archive = open_regular_file_in(folder->fd.get(), archive_name(project_id));
    if (archive.missing) return make_error("プロジェクトファイルが見つかりません");
    if (!archive.ok()) return wrap_error("プロジェクトファイルを開けません", archive.error);
    const UniqueFd& fd = archive.fd;

    Result<ProjectTexts> texts = read_loadable_texts(fd.get());
    if (!texts) return texts.error();

    Result<OpenedFolder> screenshots = media::open_screenshots_folder("project_" + project_id, true);
    if (!screenshots) return screenshots.error();
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return wrap_error("ZIPファイルの読み込みに失敗しました", os_error_text(errno));
    }
    // By its pinned path: every image lands in the folder opened here.
    Result<std::vector<ImageEntry>> skipped = extract_all_or_nothing(fd.get(), screenshots->pinned());
    if (!skipped) return skipped.error();

    return LoadProjectResult{std::move(texts->project_json), std::move(texts->meta_json),
                             path_text(screenshots->named), std::move(*skipped)};
}

}  // namespace qv::projects
