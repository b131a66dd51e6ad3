// The project-store page commands: project archives, the project index,
// the autosave file and whole-file reads and writes for the page.
//
// The bodies run one at a time, in the order the page sent them, on a
// worker thread of their own; each returns either its value or the
// user-facing error text the page shows unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/bytes.h"
#include "common/result.h"

namespace qv::projects {

// One image to pack into a project archive.
struct ImageEntry {
    std::string image_id;
    std::string source_path;
    bool is_candidate = false;
};

struct LoadProjectResult {
    std::string project_json;
    std::string meta_json;
    std::string screenshot_dir;  // where the images were unpacked
    // The images left out because their entry did not read as a whole PNG
    // within the pixel bound (a bad check, cut, no PNG, too many pixels),
    // so the page can say which steps opened without their picture.
    std::vector<ImageEntry> skipped_images;
};

// The reply of save_project: the images left out because their file is
// not there (a frame past the end of the recording was never written, the
// temporary folder was emptied), so the page can say which steps were
// saved without their picture.
struct SaveProjectResult {
    std::vector<ImageEntry> skipped_images;
};

struct ImportProjectResult {
    std::string project_id;
    std::string title;
    std::string video_filename;
    std::uint32_t chapter_count = 0;
    std::uint32_t step_count = 0;
};

// One of the app's own files that was out of the bounds of an imported
// project: kept under another name, and the start-up goes on as if there
// were none.
struct SetAsideFile {
    std::string file;     // its name in the data folder
    std::string kept_as;  // the name it is kept under
    std::string reason;   // why it was out of bounds
};

// What a load of the autosave or the index found: the text, no file, or
// a file set aside (for the index, with the index built again in `text`).
struct StoredText {
    std::optional<std::string> text;
    std::optional<SetAsideFile> set_aside;
};

// What the recovery offer at start-up needs of the autosave, found off the
// window's thread so the page never parses a large file while it starts.
struct AutosaveSummary {
    std::optional<std::string> saved_at;  // the autosave's time, when it holds a plausible one
    std::uint64_t text_length = 0;        // in UTF-16 units, as the page counts a text's length
};

// An autosave to offer back, no file (or one that is no JSON object), or a
// file set aside.
struct AutosaveOffer {
    std::optional<AutosaveSummary> summary;
    std::optional<SetAsideFile> set_aside;
};

void to_json(nlohmann::ordered_json& j, const ImageEntry& r);
// A text as a string, no file as null, a file set aside as {"set_aside": {file, kept_as, reason}},
// with "text" beside it when there is one.
void to_json(nlohmann::ordered_json& j, const StoredText& r);
// An offer as {"saved_at": text or null, "text_length": n}, none as null, a file set aside as for StoredText.
void to_json(nlohmann::ordered_json& j, const AutosaveOffer& r);
void to_json(nlohmann::ordered_json& j, const SaveProjectResult& r);
void to_json(nlohmann::ordered_json& j, const LoadProjectResult& r);
void to_json(nlohmann::ordered_json& j, const ImportProjectResult& r);

// Project archives.
Result<SaveProjectResult> save_project(const AppHandle& app, const std::string& project_id,
                                      const std::string& project_json, const std::string& meta_json,
                                      const std::vector<ImageEntry>& image_entries);
Result<LoadProjectResult> load_project(const AppHandle& app, const std::string& project_id);
Status delete_project(const AppHandle& app, const std::string& project_id);
Status export_project(const AppHandle& app, const std::string& project_id,
                      const std::string& dest_path);
Result<ImportProjectResult> import_project(const AppHandle& app, const std::string& source_path);

// The project index and the autosave text, read within the bounds of an
// imported project (common/json_file.h). A missing index reads as the empty
// index; the index read and stored lists every archive of the projects
// folder (index_rebuild.h).
Result<StoredText> load_project_index(const AppHandle& app);
Status save_project_index(const AppHandle& app, const std::string& index_json);
Status save_autosave(const AppHandle& app, const std::string& autosave_json);
Result<StoredText> load_autosave(const AppHandle& app);
// Reads the autosave within the same bounds and sums it up; one that the
// page could not offer back (no JSON object, longer than the editor takes)
// is set aside, an empty one is no offer.
Result<AutosaveOffer> load_autosave_summary(const AppHandle& app);
Status delete_autosave(const AppHandle& app);
Result<std::string> get_projects_dir(const AppHandle& app);

// Whole-file access for the page.
// A file larger than max_bytes (when given) is refused before any of it is read.
Result<Bytes> read_file_binary(const std::string& file_path, std::optional<std::uint64_t> max_bytes = std::nullopt);
Status write_binary_file(const std::string& file_path, const Bytes& data);

}  // namespace qv::projects
