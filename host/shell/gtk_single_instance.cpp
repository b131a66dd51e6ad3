#include "shell/gtk_single_instance.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "common/log.h"

namespace qv::shell {

namespace {

// Where GIO would find no bus it would start one of its own (autolaunch),
// which outlives the app: without an address or the user's bus socket
// there is no bus to ask.
bool session_bus_present() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void on_activate(GApplication*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); }

void drop_handler(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

InstanceRole claim_application_id(const std::string& id, std::function<void()> on_later_start) {
    if (!session_bus_present() || !g_application_id_is_valid(id.c_str())) return InstanceRole::no_bus;
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        log_line(std::string("the session bus cannot be used: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        g_object_unref(app);
        return InstanceRole::no_bus;
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        g_application_activate(G_APPLICATION(app));
        // The request is queued; it must leave before the process does.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app))) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        g_object_unref(app);
        return InstanceRole::handed_over;
    }
    // Kept for the rest of the process: its name on the bus is the claim.
    g_signal_connect_data(app, "activate", G_CALLBACK(on_activate), new std::function<void()>(std::move(on_later_start)),
                          drop_handler, GConnectFlags(0));
    return InstanceRole::first;
}

}  // namespace qv::shell
