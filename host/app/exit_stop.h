// What closing the window does to the commands still at work.
#pragma once

#include <chrono>

#include "app/commands.h"

namespace qv::app {

// No queued command and no queued side-program run starts any more, every
// running side program is killed at once, and the workers are waited for
// until the deadline. True when every worker ended; otherwise the process
// must end without running static destructors, since a worker still runs.
bool stop_commands(const CommandRunners& runners, std::chrono::steady_clock::time_point deadline);

}  // namespace qv::app
