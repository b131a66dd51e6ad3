#pragma once

#include <string>

namespace qv::shell {

// The content type of a local file served to the page, by its extension.
std::string media_type_for_path(const std::string& path);

}  // namespace qv::shell
