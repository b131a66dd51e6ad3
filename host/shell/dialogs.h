// The dialog facility: file open and save dialogs and message boxes.
#pragma once

#include "shell/shell.h"

namespace qv::shell {

// The native dialogs (GTK file choosers and message dialogs). In builds with
// test seams, QV_TEST_DIALOG_SCRIPT names a JSON file holding a list of
// answers; each dialog takes the first one (a path, null for cancel, or a
// boolean for ask/confirm) instead of showing a window.
Facility make_dialog_facility();

}  // namespace qv::shell
