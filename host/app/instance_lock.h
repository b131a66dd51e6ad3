// Which runs of the app share the data folder. Every run holds a shared
// lock (flock) on "<data>/instance.lock" for as long as it lives; a run
// that finds no other one holding it may tidy the folder first.
//
// The lock never holds a start up: it is only tried. A lock someone else
// holds alone, or a lock file that is not a plain file, tells nothing, and
// the start goes on.
#pragma once

#include <filesystem>
#include <functional>

namespace qv::app {

enum class FolderUse {
    alone,       // no other run holds the folder; `alone` ran
    with_others,  // other runs of the app hold it with this one
    unknown,     // the lock could not be had either way
};

// Takes this run's hold on the data folder. When no other run holds it,
// `alone` runs first, while no other run can start using the folder.
// A folder that cannot be locked (it cannot be created or written) runs
// nothing: the start reports such a folder on its own.
FolderUse hold_data_folder(const std::filesystem::path& data_dir, const std::function<void()>& alone);

}  // namespace qv::app
