#include "app/exit_stop.h"

#include "media/process_run.h"

namespace qv::app {

bool stop_commands(const CommandRunners& runners, std::chrono::steady_clock::time_point deadline) {
    // Side programs first: a running command then fails at once and frees
    // its worker, and one that would start its next run is refused.
    media::stop_all_processes();
    const bool tasks_ended = runners.tasks.stop(deadline);
    const bool in_order_ended = runners.in_order.stop(deadline);
    return tasks_ended && in_order_ended;
}

}  // namespace qv::app
