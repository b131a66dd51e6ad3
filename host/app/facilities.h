// The seven facilities the program registers, in this order: shell,
// dialog, http, store, process, opener, updater.
#pragma once

#include "shell/shell.h"

namespace qv::app {

void register_facilities(shell::Shell& shell);

}  // namespace qv::app
