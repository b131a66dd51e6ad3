/*
 * Works out the user's data folder from the environment and the program's own folder from /proc,
 * creating neither.
 */
#include "common/app_handle.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qv {

Result<std::filesystem::path> resolve_app_data_dir(const std::string& identifier) {
    // XDG: a relative $XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME gives way to the home folder in the user's password entry,
    // which must be absolute too.
    if (!home || *home != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || *home != '/') return make_error("home folder not found");
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

std::filesystem::path executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link the working directory stands in; if that fails as well, the path is
    // empty.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

}  // namespace qv
