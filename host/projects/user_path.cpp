/*
 * Checks user-chosen paths purely as text, without touching the file system. Each platform's check
 * first requires an absolute path and then searches the components for "..", so a relative path
 * such as "../x" gets the not-absolute message. Both rules are built everywhere; only
 * check_user_path depends on the platform.
 */
#include "projects/user_path.h"

namespace qv::projects {

namespace {

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_windows_absolute(std::string_view path) {
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;  // UNC, device
    // "C:x" and "\x" fail, as they depend on a current folder or drive.
    return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' &&
           is_windows_separator(path[2]);
}

template <class IsSeparator>
bool has_parent_component(std::string_view path, IsSeparator is_separator) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        // Whole components are compared: "/a/../b" matches, "/a..b" does not.
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Status check_windows_user_path(std::string_view path) {
    if (!is_windows_absolute(path)) return make_error(kNotAbsoluteMessage);
    if (has_parent_component(path, is_windows_separator)) return make_error(kParentComponentMessage);
    return ok_status();
}

Status check_posix_user_path(std::string_view path) {
    if (path.empty() || path[0] != '/') return make_error(kNotAbsoluteMessage);
    if (has_parent_component(path, [](char c) { return c == '/'; })) {
        return make_error(kParentComponentMessage);
    }
    return ok_status();
}

Status check_user_path(std::string_view path) {
#ifdef _WIN32
    return check_windows_user_path(path);
#else
    return check_posix_user_path(path);
#endif
}

}  // namespace qv::projects
