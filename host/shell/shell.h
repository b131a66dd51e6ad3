// Our desktop application shell: one window with the system web view, the
// page served from embedded assets, the page-to-host bridge with the page's
// permissions, and the facilities the page uses directly.
//
// The platform part (GTK 3 + WebKitGTK here) lives in the files named
// gtk_*; everything the page relies on is decided outside them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "shell/asset_scope.h"
#include "shell/ipc.h"

namespace qv::shell {

// The version of this shell layer, which the page can ask for apart from
// the app's own version; it moves when the shell's behaviour towards the
// page changes.
inline constexpr const char* shell_version = "1.0.0";

class Shell;

// What a facility gets with each call.
struct FacilityCall {
    std::string command;  // the part after "plugin:<facility>|"
    IpcPayload payload;
    ReplyFn reply;
    Shell* shell;
};

struct Facility {
    std::string name;
    std::function<void(FacilityCall call)> handle;
    std::string page_script;       // added to every page, empty for none
    std::function<void()> on_exit;  // at the exit event
    // When a new page has replaced the old one (a reload included): what
    // the facility holds for the old page's requests is no one's any more.
    std::function<void()> on_page_load;
};

// One request for the program's own commands.
struct CommandRequest {
    std::string name;
    IpcPayload payload;
    ReplyFn reply;
};

using InvokeHandler = std::function<bool(CommandRequest& request)>;
using SetupHook = std::function<Status(Shell& shell)>;

struct ShellOptions {
    bool automation = false;        // let WebKitWebDriver drive the window
    std::vector<std::string> argv;  // for a restart
    // One window per data folder (app/single_window.h): the id the runs of
    // this folder share on the session bus; empty for none. Without a bus,
    // whether another run holds the folder decides.
    std::string application_id;
    bool data_folder_held_elsewhere = false;
};

class Shell {
public:
    Shell(const config::AppConfig& config, const config::EmbeddedAssetTable& assets,
          std::filesystem::path data_dir, ShellOptions options);
    ~Shell();

    // A later facility of the same name replaces the earlier one and moves
    // to the end of the list.
    void register_facility(Facility facility);
    void set_setup_hook(SetupHook hook) { setup_ = std::move(hook); }
    void set_invoke_handler(InvokeHandler handler) { invoke_ = std::move(handler); }
    // Runs once the window is gone, before the facilities' exit handlers
    // and before a restart: where the program's own work is stopped.
    void set_exit_hook(std::function<void()> hook) { exit_hook_ = std::move(hook); }
    // After the facilities' own on_page_load: for what the program's
    // commands hold for the old page.
    void set_page_load_hook(std::function<void()> hook) { page_load_hook_ = std::move(hook); }
    // The host's own handler of an event the page emits, called on the main
    // thread as the emit arrives, before any queued command; the event
    // still reaches the page's listeners. A later handler of the same name
    // replaces the earlier one.
    void on_page_event(const std::string& event, std::function<void()> handler) {
        page_event_handlers_[event] = std::move(handler);
    }
    // Runs the handler of a page-emitted event, if there is one.
    void page_event_emitted(const std::string& event);
    // The web view has committed a new page; the platform part calls this.
    void page_loaded();

    // Creates the window, runs the set-up hook, then the event loop until
    // the window closes. Returns the exit code.
    int run();

    const config::AppConfig& config() const { return config_; }
    const config::EmbeddedAssetTable& assets() const { return assets_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }
    AssetScope& asset_scope() { return scope_; }
    const std::vector<Facility>& facilities() const { return facilities_; }

    // Sends an event to the page's listeners. Callable from any thread.
    void emit_event(const std::string& event, const nlohmann::json& payload);
    // Sends a message to a channel the page passed as {"$channel": id}.
    void send_to_channel(std::uint64_t channel_id, const nlohmann::json& message);
    // The emit function for a channel argument, or a no-op.
    EmitFn channel_of(const nlohmann::json& member);

    // Runs a function on the main thread.
    static void run_on_main(std::function<void()> fn);

    // Window and process control used by facilities.
    // As if the user closed the window: the page decides (its close guard
    // may keep the window open). A page that does not answer within a few
    // seconds cannot keep the window open.
    void request_close();
    void close_acknowledged();  // the page heard the close request
    void destroy_window();
    void restart();  // at exit, start the program again

    // Files dragged onto the window, and dropped: on the drop the paths
    // join the asset scope, then the page hears of them.
    void deliver_drag_enter(const std::vector<std::string>& paths, int x, int y);
    void deliver_drop(const std::vector<std::string>& paths, int x, int y);

    // Handles one request from the page; the transport calls this on the
    // main thread after checking where the request came from.
    void handle_request(const std::string& name, IpcPayload payload, ReplyFn reply,
                        const std::string& window_label);

    struct Platform;  // the GTK window and web view

private:
    void exit_event();

    const config::AppConfig& config_;
    const config::EmbeddedAssetTable& assets_;
    std::filesystem::path data_dir_;
    ShellOptions options_;
    AssetScope scope_;
    std::vector<Facility> facilities_;
    SetupHook setup_;
    InvokeHandler invoke_;
    std::function<void()> exit_hook_;
    std::function<void()> page_load_hook_;
    std::map<std::string, std::function<void()>> page_event_handlers_;
    bool restart_requested_ = false;
    std::unique_ptr<Platform> platform_;
    friend struct Platform;
};

}  // namespace qv::shell
