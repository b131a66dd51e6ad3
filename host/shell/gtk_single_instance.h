// The desktop's single-instance convention, as GtkApplication gives it:
// the first process to register an application id on the session bus
// owns it; a later one hands its start to the first and ends.
#pragma once

#include <functional>
#include <string>

namespace qv::shell {

enum class InstanceRole {
    first,        // this process owns the id; a later start calls `on_later_start`
    handed_over,  // a running process owns it and has been asked to come forward
    no_bus,       // no session bus: nothing tells
};

// Once GTK is up. `on_later_start` runs on the main thread, from the loop.
InstanceRole claim_application_id(const std::string& id, std::function<void()> on_later_start);

}  // namespace qv::shell
