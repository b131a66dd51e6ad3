// The built-in configuration: identity, the one window, the page's
// content-security policy, the asset scope, the page permissions and the
// updater's settings. Everything here is a constant of the build.
#pragma once

#include <string>
#include <vector>

namespace qv::config {

struct Identity {
    std::string product_name;  // window title, app name
    std::string version;       // compared against the update feed
    std::string identifier;    // names the data folder
};

struct WindowConfig {
    std::string label;
    std::string url;  // path of the entry document under the page scheme
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool file_drop = true;
    bool zoom_hotkeys = false;
    // Painted from the moment the window maps, so the time before the
    // page's first paint shows the page's own background, not the theme's.
    std::string background = "#ffffff";
};

// The schemes the shell registers. WebKitGTK gives a custom scheme the
// origin "<scheme>://localhost".
inline constexpr const char* page_scheme = "quorvalent";
inline constexpr const char* ipc_scheme = "ipc";
inline constexpr const char* asset_scheme = "asset";

std::string origin_of(const char* scheme);

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

struct PagePermissions {
    std::string window_label;                  // only this window may use them
    std::vector<std::string> allowed;          // full "plugin:..." names
    std::vector<std::string> http_scope;       // URL patterns
    std::vector<std::string> opener_scope;     // URL patterns
};

struct AppConfig {
    Identity identity;
    WindowConfig window;
    std::string content_security_policy;
    PagePermissions permissions;
    UpdaterConfig updater;
    std::string privacy_policy_url;
    bool devtools = false;
};

// The content-security policy: nine directives in a fixed order. The
// shell's own script hashes join script-src; the loopback media endpoint's
// origin joins media-src and connect-src.
std::string build_content_security_policy(const std::vector<std::string>& extra_script_hashes,
                                          const std::vector<std::string>& extra_media_origins);

PagePermissions build_page_permissions();

const AppConfig& app_config();

// "1.0.0": what the page shows and the updater compares with the feed.
const char* app_version();

}  // namespace qv::config
