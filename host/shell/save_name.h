// The name a save dialog starts with.
#pragma once

#include <string>

namespace qv::shell {

// `proposed` as one file name in the folder the dialog normally opens on: a
// proposed name comes from a title, so a "/" in it is part of the name and
// never steers the dialog into a folder; it and every control character
// become "_", the page's own stand-in.
std::string save_dialog_name(const std::string& proposed);

}  // namespace qv::shell
