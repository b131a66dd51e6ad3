// save_project: packs the two JSON texts and the step images into a
// temporary file beside the archive and puts it in place of the archive
// only when everything is on disk, so a failed save leaves the previous
// archive as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <set>

#include "common/files.h"
#include "common/json_file.h"
#include "common/pending_file.h"
#include "common/regular_file.h"
#include "media/image_id.h"
#include "media/session_folder.h"
#include "projects/archive_entries.h"
#include "projects/id_rules.h"
#include "projects/kept_pictures.h"
#include "projects/project_commands.h"
#include "projects/project_paths.h"
#include "projects/step_image.h"
#include "common/unique_fd.h"
#include "projects/zip_reader.h"
#include "projects/zip_writer.h"

namespace qv::projects {

namespace {

constexpr char kTooLarge[] = "an entry of 4 GiB or more cannot be stored";

DosTimestamp now_dos() { return dos_timestamp_utc(std::chrono::system_clock::now()); }

std::string entry_name(const ImageEntry& image) {
    return (image.is_candidate ? "images/candidates/" : "images/main/") + image.image_id + ".png";
}

// The archive a save replaces, when there is one, and the folder it is in.
struct OldArchive {
    UniqueFd fd;
    int folder_fd = -1;
};

Status add_json_entry(ZipWriter& writer, const std::string& name, const std::string& text,
                      DosTimestamp when) {
    // Loading refuses a larger or deeper text, so saving one would lose the
    // manual.
    if (auto out_of_bounds = json_bounds_error(text)) return wrap_error(name + "の書き込みに失敗しました", *out_of_bounds);
    Status added = writer.add_deflated_text(name, text, when);
    if (!added) return wrap_error("ZIPエントリの作成に失敗しました", added.message());
    return ok_status();
}

// Adds one image, or leaves it out: an invalid id silently; a file that
// the host does not take as a step image (see step_image.h), one that no
// media root holds, or one whose entry the load could not create, with a
// note in `skipped`, unless the archive being replaced still holds the
// picture (`kept`). A step image that is there but that the system refuses
// to read fails the save: saving without it would hide that the manual lost
// its picture.
Status add_image_entry(ZipWriter& writer, const std::shared_ptr<const OpenedFolder>& media_root,
                       const ImageEntry& image, const KeptPictures* kept, std::vector<ImageEntry>& skipped) {
    if (!media::is_valid_image_id(image.image_id)) return ok_status();
    const std::string name = entry_name(image);
    // The load's own rule for the entry names it extracts, so a save never
    // writes an archive that cannot be opened again.
    if (!image_file_name(name)) {
        skipped.push_back(image);
        return ok_status();
    }
    StepImageFile source;  // left out unless it opens
    if (media_root) source = open_step_image(*media_root, image.source_path);
    if (source.outcome == StepImageFile::Outcome::unreadable) {
        return wrap_error("画像の読み込みに失敗しました", image.image_id + ": " + source.error);
    }
    std::optional<std::uint64_t> size;
    ZipWriter::EntryOpener open;
    if (source.outcome == StepImageFile::Outcome::opened) {
        size = source.size;
        // The data is read when the archive is written, from the same file:
        // opened again the same careful way, and refused if another file has
        // taken its place meanwhile.
        open = [media_root, path = image.source_path, device = source.device,
                inode = source.inode]() -> Result<UniqueFd> {
            StepImageFile again = open_step_image(*media_root, path);
            if (again.outcome != StepImageFile::Outcome::opened || again.device != device || again.inode != inode) {
                return make_error(path + ": the image changed while the project was saved");
            }
            return std::move(again.fd);
        };
    } else if (kept != nullptr && (size = kept->size(image.image_id))) {
        open = [kept, id = image.image_id] { return kept->open(id); };
    } else {
        skipped.push_back(image);
        return ok_status();
    }
    if (*size > kMaxZipEntryBytes) return wrap_error("画像の書き込みに失敗しました", kTooLarge);
    // Without ZIP64 the directory counts entries in 16 bits.
    if (writer.entry_count() >= kMaxZipEntries) {
        return wrap_error("画像ZIPエントリの作成に失敗しました",
                          "an archive holds at most " + std::to_string(kMaxZipEntries) + " entries");
    }
    Status added = writer.add_stored_stream(name, std::move(open), *size, now_dos());
    if (!added) return wrap_error("画像ZIPエントリの作成に失敗しました", added.message());
    return ok_status();
}

// The ids of the images whose scratch file the save cannot take.
std::set<std::string> images_gone(const std::shared_ptr<const OpenedFolder>& media_root,
                                  const std::vector<ImageEntry>& image_entries) {
    std::set<std::string> gone;
    for (const ImageEntry& image : image_entries) {
        if (!media::is_valid_image_id(image.image_id) || !image_file_name(entry_name(image))) continue;
        if (!media_root || open_step_image(*media_root, image.source_path).outcome == StepImageFile::Outcome::left_out) {
            gone.insert(image.image_id);
        }
    }
    return gone;
}

Result<SaveProjectResult> write_archive(int fd, const std::string& project_json, const std::string& meta_json,
                                        const std::vector<ImageEntry>& image_entries, const OldArchive& old) {
    Result<std::unique_ptr<ZipWriter>> writer = ZipWriter::start(fd);
    if (!writer) return wrap_error("ZIPエントリの作成に失敗しました", writer.message());

    const DosTimestamp json_time = now_dos();
    if (Status s = add_json_entry(**writer, "project.json", project_json, json_time); !s) return s.error();
    if (Status s = add_json_entry(**writer, "meta.json", meta_json, json_time); !s) return s.error();

    SaveProjectResult result;
    // Read while the archive is written, so it lives until the end.
    std::optional<KeptPictures> kept;
    if (!image_entries.empty()) {
        // Without a media root there is no screenshots folder, so no image
        // can be taken from one.
        Result<OpenedFolder> root = media::open_media_root();
        const std::shared_ptr<const OpenedFolder> media_root =
            root ? std::make_shared<const OpenedFolder>(std::move(*root)) : nullptr;
        if (old.fd.valid()) {
            const std::set<std::string> gone = images_gone(media_root, image_entries);
            if (!gone.empty()) {
                Result<KeptPictures> taken = KeptPictures::take(old.fd.get(), old.folder_fd, gone);
                if (!taken) return wrap_error("画像の読み込みに失敗しました", taken.message());
                kept.emplace(std::move(*taken));
            }
        }
        for (const ImageEntry& image : image_entries) {
            Status s = add_image_entry(**writer, media_root, image, kept ? &*kept : nullptr, result.skipped_images);
            if (!s) return s.error();
        }
    }
    if (Status finished = (*writer)->finish(); !finished) {
        return wrap_error("ZIPの完了に失敗しました", finished.message());
    }
    return result;
}

}  // namespace

Result<SaveProjectResult> save_project(const AppHandle& app, const std::string& project_id,
                                      const std::string& project_json, const std::string& meta_json,
                                      const std::vector<ImageEntry>& image_entries) {
    if (!is_valid_project_id(project_id)) return make_error("不正なプロジェクトIDです");
    Result<ProjectsFolder> folder = open_projects_dir(app);
    if (!folder) return folder.error();

    // A failed save leaves no temporary file: on a full disk it holds the
    // very space the user needs to make room.
    Result<PendingFile> temp = PendingFile::create_in(folder->fd.get(), 0644);
    if (!temp) return wrap_error("一時ファイルの作成に失敗しました", temp.message());
    OldArchive old{open_regular_file_in(folder->fd.get(), archive_name(project_id)).fd, folder->fd.get()};
    Result<SaveProjectResult> result = write_archive(temp->fd(), project_json, meta_json, image_entries, old);
    if (!result) return result;
    if (auto failure = temp->flush()) return wrap_error("ZIPの完了に失敗しました", *failure);
    if (auto failure = temp->place(archive_name(project_id))) {
        return wrap_error("プロジェクトファイルの保存に失敗しました", *failure);
    }
    // The new archive is complete on disk already; a folder that cannot be
    // flushed does not undo the save.
    (void)::fsync(folder->fd.get());
    return result;
}

}  // namespace qv::projects
