// Which texts may name a project. A project id ends up in the archive's
// file name and in the media session "project_<id>", so the rule is that
// of image ids without "_": letters and digits of any script and "-".
#pragma once

#include <string_view>

namespace qv::projects {

// The empty id passes.
bool is_valid_project_id(std::string_view id);

}  // namespace qv::projects
