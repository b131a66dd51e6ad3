// The test applied to paths the user picked in a file dialog (export
// destination, import source, the target of write_binary_file): the path
// must be absolute and must not climb out through a ".." component. The
// path is not normalised, its existence is not tested and links are not
// resolved.
#pragma once

#include <string_view>

#include "common/result.h"

namespace qv::projects {

inline constexpr char kNotAbsoluteMessage[] = "絶対パスを指定してください";
inline constexpr char kParentComponentMessage[] = "無効なファイルパスです";

// Windows: a drive letter with a root separator (C:\...) or a UNC or device
// path (\\...); "\" and "/" both separate components.
Status check_windows_user_path(std::string_view path);

// POSIX: a path that begins with "/"; "/" separates components.
Status check_posix_user_path(std::string_view path);

// The rule of the platform this program is built for.
Status check_user_path(std::string_view path);

}  // namespace qv::projects
