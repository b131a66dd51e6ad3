#include "projects/leftover_temps.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "common/log.h"
#include "common/pending_file.h"

namespace qv::projects {

namespace {

void remove_in(const std::filesystem::path& folder, std::string_view earlier_suffix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool earlier = name.size() > earlier_suffix.size() && name.ends_with(earlier_suffix);
        if (!earlier && !is_pending_file_name(name)) continue;
        if (!is_abandoned_file(entry.path(), std::chrono::seconds(0))) continue;
        if (::unlink(entry.path().c_str()) == 0) log_line("removed " + name + ", left over from an earlier run");
    }
}

}  // namespace

void remove_leftover_temps(const std::filesystem::path& data_dir) {
    remove_in(data_dir, ".json.tmp");
    remove_in(data_dir / "projects", ".qvproj.tmp");
}

}  // namespace qv::projects
