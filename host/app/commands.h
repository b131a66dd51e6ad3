// The program's 30 page commands: their names, classes, arguments and the
// bodies they call, and the dispatcher that runs them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/auth_manager.h"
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
};

enum class CommandClass { sync, async };

using CommandBody = shell::IpcReply (*)(const CommandContext& context, const CommandArgs& args);

struct CommandSpec {
    const char* name;
    CommandClass command_class;
    CommandBody body;
};

const std::vector<CommandSpec>& command_table();

// Matches the name byte for byte. Synchronous commands are answered before
// it returns; asynchronous ones go to the pool, take their arguments when
// they first run, and answer from the worker. False for an unknown name.
bool invoke_handler(const std::shared_ptr<CommandContext>& context, WorkerPool& pool,
                    shell::CommandRequest& request);

}  // namespace qv::app
