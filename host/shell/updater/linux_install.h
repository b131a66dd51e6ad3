// Installing a verified update on Linux.
//
// The update is always our Debian package. Where the running program is the
// packaged one, the package manager installs it: `dpkg -i` when we run as
// root, else `pkexec dpkg -i`, which asks for an administrator. A program
// run from anywhere else (a build tree, an unpacked copy) is replaced by the
// package's program in place: written next to it, flushed and renamed over
// it, so a crash leaves the old or the new program, never a torn one.
// Either way the restart that follows runs the same path as the new version.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace qv::shell {

// Where the package installs the program ("/usr/bin/quorvalent" links here).
inline constexpr const char* packaged_program_path = "/usr/lib/quorvalent/quorvalent";

// The package manager's command line for a package file.
std::vector<std::string> package_install_command(const std::filesystem::path& package, bool as_root);

// Replaces `program` with the package's program, keeping its permissions.
Status replace_program_from_package(const std::filesystem::path& package, const std::filesystem::path& program);

// Installs a verified package for the program at `install_target`, by the
// rule above. Errors begin "failed to install the update: ".
Status install_update(const std::filesystem::path& verified_package, const std::filesystem::path& install_target);

}  // namespace qv::shell
