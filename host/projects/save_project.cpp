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
#include "projects/opened_pictures.h"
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

// Whether an image can be packed at all: an invalid id is left out
// silently; a name the load's own rule for the entries it extracts would
// refuse is left out with a note, so a save never writes an archive that
// cannot be opened again.
enum class Packing { silently_left_out, noted_left_out, packable };

Packing packing_of(const ImageEntry& image) {
    if (!media::is_valid_image_id(image.image_id)) return Packing::silently_left_out;
    return image_file_name(entry_name(image)) ? Packing::packable : Packing::noted_left_out;
}

// Adds one image, or leaves it out: the file opened for it (`opened`, see
// opened_pictures.h), else the picture the archive being replaced still
// holds (`kept`), else nothing, with a note in `skipped`.
Status add_image_entry(ZipWriter& writer, const ImageEntry& image, std::size_t index, const OpenedPictures& opened,
                       const KeptPictures* kept, std::vector<ImageEntry>& skipped) {
    std::optional<std::uint64_t> size;
    ZipWriter::EntryOpener open;
    if ((size = opened.size(index))) {
        open = [&opened, index] { return opened.open(index); };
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
    Status added = writer.add_stored_stream(entry_name(image), std::move(open), *size, now_dos());
    if (!added) return wrap_error("画像ZIPエントリの作成に失敗しました", added.message());
    return ok_status();
}

// Opens the file of every packable image once, taking those that open
// into `opened`; answers the ids of the images whose file the save cannot
// take (not there, not in a screenshots folder, a link, no PNG). A step
// image that is there but that the system refuses to read fails the save:
// saving without it would hide that the manual lost its picture.
Result<std::set<std::string>> open_images(const OpenedFolder* media_root, const std::vector<ImageEntry>& image_entries,
                                          OpenedPictures& opened) {
    std::set<std::string> gone;
    for (std::size_t i = 0; i < image_entries.size(); ++i) {
        const ImageEntry& image = image_entries[i];
        if (packing_of(image) != Packing::packable) continue;
        StepImageFile source;  // left out unless it opens
        if (media_root) source = open_step_image(*media_root, image.source_path);
        if (source.outcome == StepImageFile::Outcome::unreadable) {
            return wrap_error("画像の読み込みに失敗しました", image.image_id + ": " + source.error);
        }
        if (source.outcome != StepImageFile::Outcome::opened) {
            gone.insert(image.image_id);
            continue;
        }
        if (Status taken = opened.take(i, std::move(source.fd), source.size); !taken) {
            return wrap_error("画像の読み込みに失敗しました", image.image_id + ": " + taken.message());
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
    // Read while the archive is written, so they live until the end.
    OpenedPictures opened(old.folder_fd);
    std::optional<KeptPictures> kept;
    if (!image_entries.empty()) {
        // Without a media root there is no screenshots folder, so no image
        // can be taken from one.
        Result<OpenedFolder> media_root = media::open_media_root();
        Result<std::set<std::string>> gone = open_images(media_root ? &*media_root : nullptr, image_entries, opened);
        if (!gone) return gone.error();
        if (old.fd.valid() && !gone->empty()) {
            Result<KeptPictures> taken = KeptPictures::take(old.fd.get(), old.folder_fd, *gone);
            if (!taken) return wrap_error("画像の読み込みに失敗しました", taken.message());
            kept.emplace(std::move(*taken));
        }
    }
    for (std::size_t i = 0; i < image_entries.size(); ++i) {
        const Packing packing = packing_of(image_entries[i]);
        if (packing == Packing::noted_left_out) result.skipped_images.push_back(image_entries[i]);
        if (packing != Packing::packable) continue;
        Status s = add_image_entry(**writer, image_entries[i], i, opened, kept ? &*kept : nullptr, result.skipped_images);
        if (!s) return s.error();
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
