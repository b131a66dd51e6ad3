/*
 * Assembles the host's built-in configuration from build settings and literals. app_config() is
 * the entry point: on its first call it fills one AppConfig, taking the permissions from
 * build_page_permissions() and the policy from build_content_security_policy(), and later calls
 * return that same object. The policy builder can also be called directly, with script hashes or
 * media origins as arguments. The code keeps no mutable state of its own, so both builders give
 * equal results for equal input within a build.
 */
#include "config/app_config.h"

#include "config/build_settings.h"

namespace qv::config {

std::string origin_of(const char* scheme) { return std::string(scheme) + "://localhost"; }

// The project's version. Weak, so the update test's "next version" program
// can link the same libraries with another version.
__attribute__((weak)) const char* app_version() { return build::app_version; }

namespace {

std::string https_origin(const std::string& host) { return "https://" + host; }

// The separator goes before each part but the first, so the result never ends in one: {"a", "b"}
// with "; " gives "a; b". An empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Expands short command names to the full form of the allow list: facility "app" with command
// "version" appends "plugin:app|version". Nothing here looks for duplicates, so a name given twice
// would stand in the list twice; the unit test checks for that.
void add_all(std::vector<std::string>& out, const std::string& facility,
             std::initializer_list<const char*> commands) {
    for (const char* command : commands) out.push_back("plugin:" + facility + "|" + command);
}

}  // namespace

// The extras are appended after the built-in sources and copied as given, so a hash must arrive
// with its quotes, as in "'sha256-abc'". With both lists empty the policy holds just the built-in
// sources.
std::string build_content_security_policy(const std::vector<std::string>& extra_script_hashes,
                                          const std::vector<std::string>& extra_media_origins) {
    const std::string ipc = origin_of(ipc_scheme);
    const std::string asset = origin_of(asset_scheme);

    std::vector<std::string> script_src = {"'self'"};
    script_src.insert(script_src.end(), extra_script_hashes.begin(), extra_script_hashes.end());

    std::vector<std::string> connect_src = {"'self'", "ipc:", ipc, "asset:", asset,
                                            https_origin(build::api_host_production),
                                            https_origin(build::api_host_staging), https_origin(build::update_host)};
    connect_src.insert(connect_src.end(), extra_media_origins.begin(), extra_media_origins.end());

    std::vector<std::string> media_src = {"'self'", "blob:", "asset:", asset};
    media_src.insert(media_src.end(), extra_media_origins.begin(), extra_media_origins.end());

    // A vector of pairs rather than a map, because the order written here is the order of the
    // finished policy, and the unit test reads directives by their position.
    const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
        {"default-src", {"'self'"}},
        {"script-src", script_src},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"connect-src", connect_src},
        {"media-src", media_src},
        {"img-src", {"'self'", "data:", "blob:", "asset:", asset}},
        {"frame-src", {"'self'", "blob:"}},
        {"worker-src", {"'self'", "blob:"}},
        {"object-src", {"'self'", "blob:"}},
    };
    std::vector<std::string> rendered;
    // One directive becomes its name and its sources with single spaces between, such as
    // "worker-src 'self' blob:". The outer join then puts "; " between directives and none after
    // the last.
    for (const auto& [name, sources] : directives) rendered.push_back(name + " " + join(sources, " "));
    return join(rendered, "; ");
}

// Lists commands one by one, with no wildcards, so a new host command needs its own entry here
// before it is on the list. The count in the unit test has to change along with it.
PagePermissions build_page_permissions() {
    PagePermissions p;
    // Has to equal the window label set in app_config(), as the permissions hold for the window of
    // this name alone.
    p.window_label = "main";
    auto& a = p.allowed;
    add_all(a, "app", {"version", "name", "shell_version", "identifier", "bundle_type",
                       "register_listener", "remove_listener"});
    add_all(a, "event", {"listen", "unlisten", "emit", "emit_to"});
    add_all(a, "window",
            {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
             "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
             "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
             "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
             "monitor_from_point", "available_monitors", "cursor_position", "theme",
             "is_always_on_top", "internal_toggle_maximize", "close", "destroy"});
    add_all(a, "webview", {"get_all_webviews", "webview_position", "webview_size",
                           "internal_toggle_devtools"});
    add_all(a, "path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                        "basename", "is_absolute"});
    add_all(a, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
    add_all(a, "resources", {"close"});
    add_all(a, "menu",
            {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
             "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
             "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
             "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"});
    add_all(a, "tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                        "set_title", "set_visible", "set_temp_dir_path",
                        "set_icon_as_template", "set_show_menu_on_left_click"});
    add_all(a, "dialog", {"ask", "confirm", "message", "save", "open"});
    // body_file_size: the upload states the light video's size before the
    // host sends it from the disk.
    add_all(a, "http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body",
                        "body_file_size"});
    add_all(a, "opener", {"open_url", "reveal_item_in_dir"});
    add_all(a, "process", {"restart"});
    // The shell facility's "execute" would let any page script run FFmpeg
    // on any file with any arguments; the page never uses it, so it stays
    // off the list. Only "open" remains.
    add_all(a, "shell", {"open"});
    add_all(a, "store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset",
                         "keys", "values", "entries", "length", "reload", "save", "set_aside"});
    add_all(a, "updater", {"check", "download", "install", "download_and_install"});

    p.http_scope = {
        std::string("https://") + build::speech_api_host + "/**",
        std::string("https://") + build::video_api_host + "/**",
        std::string("https://*.") + build::video_api_domain + "/**",
        std::string("https://") + build::api_host_production + "/**",
        std::string("https://") + build::api_host_staging + "/**",
    };
    // The test entries come after the regular ones, so a build with test_seams has exactly one
    // more command and two more HTTP patterns than one without.
    if (build::test_seams) {
        // Lets end-to-end tests drop files without a drag source.
        a.push_back("plugin:test|drop");
        // The local stand-in of the web API listens on loopback. Release
        // builds never carry these entries.
        p.http_scope.push_back("http://127.0.0.1:*/**");
        // The patterns are text, so "localhost" needs an entry besides 127.0.0.1.
        p.http_scope.push_back("http://localhost:*/**");
    }
    p.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return p;
}

// The lambda runs once, on the first call, and C++ makes concurrent first callers wait for it. The
// returned reference stays valid until the program's static objects are destroyed.
const AppConfig& app_config() {
    static const AppConfig config = [] {
        AppConfig c;
        // The version comes through app_version() rather than straight from the build settings, so
        // a program that links its own strong definition gets its version into the identity too.
        c.identity = {"Quorvalent", app_version(), "com.quorvalent.app"};
        c.window.label = "main";
        c.window.url = "index.html";
        c.window.title = "Quorvalent";
        c.window.width = 1280;
        c.window.height = 800;
        c.window.min_width = 960;
        c.window.min_height = 600;
        c.window.file_drop = true;
        c.window.zoom_hotkeys = false;
        c.window.background = "#ffffff";  // the page's --background
        c.permissions = build_page_permissions();
        c.updater.endpoints = {build::update_endpoint};
        c.updater.pubkey = build::updater_pubkey;
        c.privacy_policy_url = build::privacy_policy_url;
        // Follows the same switch as the test entries in the permissions.
        c.devtools = build::test_seams;
        // Built without extras, so this copy names neither script hashes nor a media endpoint.
        // Code that has them needs to call the builder again with both lists.
        c.content_security_policy = build_content_security_policy({}, {});
        return c;
    }();
    return config;
}

}  // namespace qv::config
