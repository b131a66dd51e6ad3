#include "projects/leftover_temps.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/log.h"
#include "common/pending_file.h"
#include "common/regular_file.h"

namespace qv::projects {

namespace {

// Walks the open folder by its descriptor: every name is looked at and
// removed in that folder, whatever is renamed or linked along its path
// meanwhile, and unlinkat takes a link itself, never what it points at.
void remove_in(const OpenedFolder& folder, std::string_view earlier_suffix) {
    if (!folder.ok()) return;
    for (const std::string& name : names_in_folder(folder.fd.get())) {
        const bool earlier = name.size() > earlier_suffix.size() && name.ends_with(earlier_suffix);
        if (!earlier && !is_pending_file_name(name)) continue;
        if (!is_abandoned_file_in(folder.fd.get(), name, std::chrono::seconds(0))) continue;
        if (::unlinkat(folder.fd.get(), name.c_str(), 0) == 0) {
            log_line("removed " + name + ", left over from an earlier run");
        }
    }
}

}  // namespace

void remove_leftover_temps(const std::filesystem::path& data_dir) {
    // The data folder is where the system says, links and all; the
    // projects folder in it is the app's own, and one that is a link is
    // not walked.
    OpenedFolder data;
    data.named = data_dir;
    data.fd = UniqueFd(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return;
    remove_in(data, ".json.tmp");
    remove_in(open_folder_in(data, "projects", false), ".qvproj.tmp");
}

}  // namespace qv::projects
