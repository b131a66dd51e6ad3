// The shell's own page commands: app, event and window.
#pragma once

#include <string>

#include "shell/ipc.h"

namespace qv::shell {

class Shell;

// True when the facility name is one of the shell's core features (the
// call has then been answered).
bool handle_core_command(Shell& shell, const std::string& facility, const std::string& command,
                         const IpcPayload& payload, const ReplyFn& reply);

}  // namespace qv::shell
