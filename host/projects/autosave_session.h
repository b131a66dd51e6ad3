// The media session whose pictures the autosave's manual shows: a restore
// finds them there, so the clean-up of leftover media must keep it.
#pragma once

#include <set>
#include <string>

#include "common/app_handle.h"

namespace qv::projects {

// Puts what the autosave's manual shows where this run looks, at start and
// before any command runs: its session comes into the media root from
// wherever an earlier build kept it, and an autosave that names that
// session's screenshots folder under another root (an earlier build's, or
// one moved since) is made to name the one in the media root, so that a
// restore saves every picture it shows. Any other folder, and the rest of
// the autosave, stay as they are. Returns the sessions the clean-up of
// leftover media must keep: `app_state.session_id` of the autosave; none
// when there is no autosave, it does not read as JSON or names none.
std::set<std::string> settle_autosave_media(const AppHandle& app);

}  // namespace qv::projects
