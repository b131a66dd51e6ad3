/*
 * Answers the page's calls to the facilities that belong to the shell itself. handle_core_command
 * claims a call by its facility name, hands it to one handler and passes the result to reply once;
 * for a name that is not listed it returns false and leaves reply untouched. Handlers read plain
 * facts straight from the configuration, while closing, destroying and dropping go through
 * Shell::run_on_main.
 */
#include "shell/core_commands.h"

#include <array>

#include "shell/shell.h"

namespace qv::shell {

namespace {

// Names without a handler, such as "tray" or "menu", are listed too: calls to them are claimed and
// answered with an error instead of being reported as unhandled.
constexpr std::array<const char*, 10> core_features = {"app",   "event",     "window", "webview", "path",
                                                       "image", "resources", "menu",   "tray",    "test"};

IpcReply json_reply(const nlohmann::json& value) { return IpcReply::json(value.dump()); }

IpcReply not_supported(const std::string& facility, const std::string& command) {
    return IpcReply::error("plugin:" + facility + "|" + command + " is not supported by this program");
}

IpcReply app_command(Shell& shell, const std::string& command) {
    const auto& identity = shell.config().identity;
    if (command == "version") return json_reply(identity.version);
    if (command == "name") return json_reply(identity.product_name);
    if (command == "identifier") return json_reply(identity.identifier);
    if (command == "shell_version") return json_reply(shell_version);
    if (command == "bundle_type") return json_reply("deb");
    return not_supported("app", command);
}

IpcReply event_command(Shell& shell, const std::string& command, const IpcPayload& payload) {
    const nlohmann::json& args = payload.args;
    const std::string event = string_member(args, "event");
    if (command == "listen" || command == "unlisten") {
        // The page keeps its own listener lists.
        return json_reply(nullptr);
    }
    // Must stand before the general emit branch: the acknowledgement goes to close_acknowledged
    // alone and is not sent on as an event. An "emit_to" with the same name is not caught here.
    if (command == "emit" && event == "window:close-ack") {
        Shell::run_on_main([&shell] { shell.close_acknowledged(); });
        return json_reply(nullptr);
    }
    if (command == "emit" || command == "emit_to") {
        // Called here, on the main thread, so a handler does not wait
        // behind the commands that keep the workers busy.
        if (command == "emit") shell.page_event_emitted(event);
        // An event without a payload is sent with JSON null.
        shell.emit_event(event, args.is_object() && args.contains("payload") ? args["payload"] : nlohmann::json());
        return json_reply(nullptr);
    }
    return not_supported("event", command);
}

IpcReply window_command(Shell& shell, const std::string& command) {
    if (command == "close") {
        // The shell is captured by reference, so it must still exist when the task runs. The null
        // reply carries no outcome of the close.
        Shell::run_on_main([&shell] { shell.request_close(); });
        return json_reply(nullptr);
    }
    if (command == "destroy") {
        Shell::run_on_main([&shell] { shell.destroy_window(); });
        return json_reply(nullptr);
    }
    if (command == "title") return json_reply(shell.config().window.title);
    // The list has one entry, the label of the configured window.
    if (command == "get_all_windows") return json_reply(nlohmann::json::array({shell.config().window.label}));
    return not_supported("window", command);
}

// Test seams: only builds with them have these on the allow-list.
IpcReply test_command(Shell& shell, const std::string& command, const IpcPayload& payload) {
    // A drop without a "paths" array falls through to the same error as an unknown command.
    if (command == "drop" && payload.args.is_object() && payload.args.contains("paths") &&
        payload.args["paths"].is_array()) {
        std::vector<std::string> paths;
        for (const auto& p : payload.args["paths"]) {
            // Entries that are not strings are skipped, so the list may end up shorter or even
            // empty, and the events are still delivered.
            if (p.is_string()) paths.push_back(p.get<std::string>());
        }
        // The same events a real drop makes: an enter, then the drop.
        Shell::run_on_main([&shell, paths] {
            // The paths were copied into the task, as the local list may be gone by the time it
            // runs.
            shell.deliver_drag_enter(paths, 10, 10);
            shell.deliver_drop(paths, 10, 10);
        });
        return json_reply(nullptr);
    }
    return not_supported("test", command);
}

}  // namespace

bool handle_core_command(Shell& shell, const std::string& facility, const std::string& command,
                         const IpcPayload& payload, const ReplyFn& reply) {
    bool is_core = false;
    for (const char* name : core_features) is_core = is_core || facility == name;
    // Returns before any reply is sent, so the caller can still answer the call.
    if (!is_core) return false;
    if (facility == "app") reply(app_command(shell, command));
    else if (facility == "event") reply(event_command(shell, command, payload));
    else if (facility == "window") reply(window_command(shell, command));
    else if (facility == "test") reply(test_command(shell, command, payload));
    else reply(not_supported(facility, command));
    return true;
}

}  // namespace qv::shell
