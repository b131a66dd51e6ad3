// Scratch folders for the tests, and the temporary folder the media
// session folders are made in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/testing/scratch_folder.h"

namespace qv::projects::testing {

using qv::testing::read_file;
using qv::testing::ScratchFolder;
using qv::testing::write_file;

// What every PNG file starts with; a save packs only files that do.
inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Writes a file into the screenshots folder of a media session, where a
// save takes step images from, and returns its path.
std::string session_screenshot(const std::string& file_name, const std::string& bytes,
                               const std::string& session_id = "session_1");

// Every entry below `root` with its kind and, for a file, its size, sorted:
// to see that an operation read nothing it should not have and replaced,
// added, changed or left behind nothing.
std::vector<std::string> tree_snapshot(const std::filesystem::path& root);

// An application handle whose data folder is "data" in the scratch folder
// (not created).
inline AppHandle app_in(const ScratchFolder& scratch) {
    AppHandle app;
    app.data_dir = scratch / "data";
    return app;
}

}  // namespace qv::projects::testing
