// The program's 33 page commands: their names, classes, arguments and the
// bodies they call, and the dispatcher that runs them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/auth_manager.h"
#include "account/session_commands.h"
#include "account/token_store.h"
#include "app/command_args.h"
#include "app/worker_pool.h"
#include "common/app_handle.h"
#include "shell/ipc.h"
#include "shell/shell.h"

namespace qv::app {

// What the bridge hands to bodies without a page key.
struct CommandContext {
    AppHandle app;
    // The shared account state, registered by the set-up hook.
    std::shared_ptr<account::AuthManager> auth;
    // The credential store the session commands read the token from.
    std::shared_ptr<account::TokenStore> session_tokens;
    // Runs a task of the program's own on the commands' workers, after the
    // reply it follows.
    std::function<void(std::function<void()>)> run_later;
};

// What the session commands read, the kept cancels in the data folder's
// session database included.
account::SessionEnvironment session_environment(const CommandContext& context);

// sync: the project-store commands, one at a time in the order the page
// sent them; async: the media and account commands, several at once.
enum class CommandClass { sync, async };

using CommandBody = shell::IpcReply (*)(const CommandContext& context, const CommandArgs& args);

// analysis_cancel: only the analysis pipeline calls the command, and an
// analysis cancel stops it, queued or running, with its side programs.
enum class CancelledBy { nothing, analysis_cancel };

struct CommandSpec {
    const char* name;
    CommandClass command_class;
    CommandBody body;
    CancelledBy cancelled_by = CancelledBy::nothing;
};

const std::vector<CommandSpec>& command_table();

// Where the commands run off the main thread, so the window keeps painting.
struct CommandRunners {
    WorkerPool& tasks;       // asynchronous commands
    WorkerPool& in_order;    // synchronous commands: one worker thread
};

// Matches the name byte for byte. Each command takes its arguments when it
// first runs on its worker and answers from there. A command an analysis
// cancel stops is stamped here, when the page asks, so one still queued
// behind busy workers when the cancel comes answers the cancel without
// running. False for an unknown name.
bool invoke_handler(const std::shared_ptr<CommandContext>& context, const CommandRunners& runners,
                    shell::CommandRequest& request);

}  // namespace qv::app
