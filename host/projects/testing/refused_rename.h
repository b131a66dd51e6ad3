// Runs code in a child process in which every rename fails with EACCES,
// the way a file held open by another program refuses to be replaced.
// Works for root too, where taking away folder permissions would not.
#pragma once

#include <functional>
#include <string>

namespace qv::projects::testing {

// Returns what `body` returned in the child.
std::string run_with_renames_refused(const std::function<std::string()>& body);

}  // namespace qv::projects::testing
