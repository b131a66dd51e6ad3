// Which runs of the app share the data folder. Every run holds a shared
// lock (flock) on "<data>/instance.lock" for as long as it lives; a run
// that finds no other one holding it may tidy the folder first.
#pragma once

#include <filesystem>
#include <functional>

namespace qv::app {

// Takes this run's hold on the data folder. When no other run holds it,
// `alone` runs first, while no other run can start using the folder.
// A folder that cannot be locked (it cannot be created or written) runs
// nothing: the start reports such a folder on its own.
void hold_data_folder(const std::filesystem::path& data_dir, const std::function<void()>& alone);

}  // namespace qv::app
