// One window per data folder. Runs that share a data folder would offer
// each other's live autosave as a recovery and overwrite each other's
// files; so the first run of a folder keeps its window, and a later start
// hands over to it. The desktop's single-instance convention gives this:
// one name per application id on the session bus, the folder's own id.
#pragma once

#include <filesystem>
#include <string>

namespace qv::app {

// The name that tells one data folder from another, however its path is
// spelled: "folder_" and 16 hex digits of the SHA-256 of its canonical
// path. It names the folder's window and its media.
std::string data_folder_key(const std::filesystem::path& data_dir);

// The application id of the runs of one data folder: the same folder
// (however its path is spelled) gives the same id, separate folders
// separate ids.
std::string application_id_for(const std::string& identifier, const std::filesystem::path& data_dir);

}  // namespace qv::app
