// Scratch folders for the tests, and the temporary folder the media
// session folders are made in.
#pragma once

#include <filesystem>
#include <string>

#include "common/app_handle.h"
#include "common/testing/scratch_folder.h"

namespace qv::projects::testing {

using qv::testing::read_file;
using qv::testing::ScratchFolder;
using qv::testing::write_file;

// An application handle whose data folder is "data" in the scratch folder
// (not created).
inline AppHandle app_in(const ScratchFolder& scratch) {
    AppHandle app;
    app.data_dir = scratch / "data";
    return app;
}

}  // namespace qv::projects::testing
