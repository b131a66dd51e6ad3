// The media session whose pictures the autosave's manual shows: a restore
// finds them there, so the clean-up of leftover media must keep it.
#pragma once

#include <set>
#include <string>

#include "common/app_handle.h"

namespace qv::projects {

// `app_state.session_id` of the autosave, read without touching the file;
// none when there is no autosave, it does not read as JSON or names none.
std::set<std::string> autosave_session_ids(const AppHandle& app);

}  // namespace qv::projects
