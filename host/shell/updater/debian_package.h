// Reading the updater's installers, which are Debian packages.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace qv::shell {

// True when the file is an ar archive whose first member is "debian-binary".
bool is_debian_package(const std::filesystem::path& file);

// The bytes of one regular file of the package's data archive, named as it
// installs without the leading "/" ("usr/lib/quorvalent/quorvalent").
Result<std::string> read_package_file(const std::filesystem::path& package, const std::string& entry);

}  // namespace qv::shell
