/*
 * Routes page requests to the program's commands or to facilities, and passes page and exit events
 * on to the registered hooks. A name without the "plugin:" prefix goes to the invoke handler; one
 * with it must first pass the permission check, then is tried as a core command and last against
 * the facility list. Dropped paths and channel arguments are turned here into scope entries and
 * emit functions.
 */
#include "shell/shell.h"

#include <algorithm>

#include "common/log.h"
#include "shell/acl.h"
#include "shell/core_commands.h"

namespace qv::shell {

void Shell::register_facility(Facility facility) {
    facilities_.erase(std::remove_if(facilities_.begin(), facilities_.end(),
                                     [&](const Facility& f) { return f.name == facility.name; }),
                      facilities_.end());
    facilities_.push_back(std::move(facility));
}

void Shell::handle_request(const std::string& name, IpcPayload payload, ReplyFn reply,
                           const std::string& window_label) {
    constexpr std::string_view prefix = "plugin:";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        // `reply` is copied, not moved, because the next line still needs it when there is no
        // handler or the handler returns false. A handler that returns false must therefore not
        // have replied itself.
        CommandRequest request{name, std::move(payload), reply};
        if (!invoke_ || !invoke_(request)) reply(IpcReply::error("Command " + name + " not found"));
        return;
    }
    CallOrigin origin{window_label, true};
    if (auto rejection = acl_rejection(config_.permissions, name, origin)) {
        reply(IpcReply::error(*rejection));
        return;
    }
    const size_t bar = name.find('|');
    // For "plugin:event|listen" the bar is at 12, giving "event" and "listen". Without a bar the
    // count wraps to a huge value, so substr takes the rest of the name and the command stays
    // empty.
    const std::string facility_name = name.substr(prefix.size(), bar - prefix.size());
    const std::string command = bar == std::string::npos ? std::string() : name.substr(bar + 1);
    // Core commands come first, so a facility cannot take one over. On false, payload and reply
    // must still be usable for the loop below.
    if (handle_core_command(*this, facility_name, command, payload, reply)) return;
    for (const Facility& facility : facilities_) {
        if (facility.name == facility_name && facility.handle) {
            facility.handle(FacilityCall{command, std::move(payload), std::move(reply), this});
            return;
        }
    }
    reply(IpcReply::error("Command " + name + " is not supported by this program"));
}

void Shell::page_event_emitted(const std::string& event) {
    auto handler = page_event_handlers_.find(event);
    if (handler != page_event_handlers_.end() && handler->second) handler->second();
}

namespace {

nlohmann::json drag_payload(const std::vector<std::string>& paths, int x, int y) {
    return {{"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
}

}  // namespace

void Shell::deliver_drag_enter(const std::vector<std::string>& paths, int x, int y) {
    emit_event("drag-enter", drag_payload(paths, x, y));
}

void Shell::deliver_drop(const std::vector<std::string>& paths, int x, int y) {
    for (const std::string& path : paths) {
        // With an error code, a path that cannot be examined does not throw; it counts as no
        // directory and is allowed as a file.
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) scope_.allow_folder(path);
        else scope_.allow_file(path);
    }
    emit_event("drag-drop", drag_payload(paths, x, y));
}

EmitFn Shell::channel_of(const nlohmann::json& member) {
    if (!member.is_object()) return [](const nlohmann::json&) {};
    auto it = member.find("$channel");
    if (it == member.end() || !it->is_number_unsigned()) return [](const nlohmann::json&) {};
    const std::uint64_t id = it->get<std::uint64_t>();
    // The function holds `this`, so it must not be called after the Shell is gone.
    return [this, id](const nlohmann::json& message) { send_to_channel(id, message); };
}

void Shell::page_loaded() {
    // A callback must not register a facility, as that would change the vector under this loop;
    // the same holds in exit_event.
    for (const Facility& facility : facilities_) {
        if (facility.on_page_load) facility.on_page_load();
    }
    if (page_load_hook_) page_load_hook_();
}

void Shell::exit_event() {
    if (exit_hook_) exit_hook_();
    for (const Facility& facility : facilities_) {
        if (facility.on_exit) facility.on_exit();
    }
}

}  // namespace qv::shell
