// The temporary files of whole-file writes into the data folder that a
// killed run left behind: the short names of today (common/pending_file.h)
// and the "<name>.tmp" of earlier builds ("projects.json.tmp",
// "temp_edit.json.tmp", a store's "<name>.json.tmp", "<id>.qvproj.tmp").
#pragma once

#include <filesystem>

namespace qv::projects {

// Removes them from the data folder and its projects folder. Only while no
// other run of the app can be writing them: a file one holds open is kept
// even so.
void remove_leftover_temps(const std::filesystem::path& data_dir);

}  // namespace qv::projects
