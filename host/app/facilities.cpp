/*
 * Connects the page's plugin calls to native code by registering seven facilities with the shell,
 * each a name with a handler that receives a FacilityCall and answers through its reply. The http,
 * store and updater handlers hold their state in a shared_ptr captured by the lambda, so it lives
 * as long as the registered handler does. The URL patterns come from the app's configuration and
 * are parsed once, at registration.
 */
#include "app/facilities.h"

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/log.h"
#include "config/build_settings.h"
#include "media/session_folder.h"
#include "shell/dialogs.h"
#include "shell/http/http_facility.h"
#include "shell/http/url_scope.h"
#include "shell/page_scripts.h"
#include "shell/store_facility.h"
#include "shell/updater/updater_facility.h"

namespace qv::app {

using shell::Facility;
using shell::FacilityCall;
using shell::IpcReply;

namespace {

// Opens a URL with the user's default program, without a shell. Test
// builds can record the URL in a file instead (QV_TEST_OPENER_LOG).
IpcReply open_with_default_program(const std::string& url) {
    // The variable is looked at only when test_seams is on; other builds go straight to the
    // default program.
    if (build::test_seams) {
        if (const char* log = std::getenv("QV_TEST_OPENER_LOG"); log && *log) {
            std::ofstream(log, std::ios::app) << url << "\n";
            return IpcReply::json("null");
        }
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The text is copied before g_error_free releases the error that owns it.
        std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return IpcReply::error("failed to open " + url + ": " + message);
    }
    return IpcReply::json("null");
}

// Makes a facility that knows a single command and opens the URL found under key in its arguments.
// The name and command are copied into the handler, but key is captured as a bare pointer, so it
// must outlive the facility; the string literals passed below do.
Facility url_opening_facility(const char* name, const char* command, const char* key,
                              std::shared_ptr<shell::UrlScope> scope, std::string page_script) {
    Facility facility;
    facility.name = name;
    facility.page_script = std::move(page_script);
    facility.handle = [name = std::string(name), command = std::string(command), key, scope](FacilityCall call) {
        if (call.command != command) {
            call.reply(IpcReply::error("plugin:" + name + "|" + call.command + " is not supported by this program"));
            return;
        }
        const std::string url = shell::string_member(call.payload.args, key);
        // A null scope, left by patterns that did not parse, refuses every URL instead of letting
        // them through.
        if (!scope || !scope->allows(url)) {
            call.reply(IpcReply::error("url not allowed on the configured scope: " + url));
            return;
        }
        call.reply(open_with_default_program(url));
    };
    return facility;
}

// Returns null after logging when the patterns do not parse, so start-up goes on and each user of
// the scope must handle null.
std::shared_ptr<shell::UrlScope> make_scope(const std::vector<std::string>& patterns) {
    auto scope = shell::UrlScope::from_patterns(patterns);
    if (!scope) {
        log_line("invalid URL scope: " + scope.message());
        return nullptr;
    }
    return std::make_shared<shell::UrlScope>(std::move(scope.value()));
}

}  // namespace

void register_facilities(shell::Shell& s) {
    const config::AppConfig& config = s.config();
    // The shell and opener facilities share this scope, so a link opened through either meets the
    // same patterns.
    auto opener_scope = make_scope(config.permissions.opener_scope);

    // 1. shell: only "open", for the _blank link script; "execute" is off
    //    the allow-list.
    s.register_facility(url_opening_facility("shell", "open", "path", opener_scope, shell::shell_link_script));

    // 2. dialog
    s.register_facility(shell::make_dialog_facility());

    // 3. http
    {
        auto scope = make_scope(config.permissions.http_scope);
        // Request bodies may come from the media folder's files, never others.
        shell::HttpOptions options;
        options.open_media_file = media::open_media_file;
        // Test builds may shorten the stall limit, so a test can watch a
        // stalled answer end without waiting minutes for each attempt.
        if (build::test_seams) {
            if (const char* limit = std::getenv("QV_TEST_HTTP_STALL_MS"); limit && *limit) {
                // Read as decimal milliseconds: "2000" sets a limit of two seconds.
                options.stall_limit = std::chrono::milliseconds(std::strtoll(limit, nullptr, 10));
            }
        }
        // HttpFacility is given a scope object, not a pointer, so a null scope is replaced by a
        // default-constructed one.
        auto http = std::make_shared<shell::HttpFacility>(scope ? *scope : shell::UrlScope(), std::move(options));
        Facility facility;
        facility.name = "http";
        facility.handle = [http](FacilityCall call) {
            const nlohmann::json& args = call.payload.args;
            // The channel must be looked up before the dispatch below, because args refers into
            // the payload that is moved away there. Without an onProgress argument the request
            // simply has no progress function.
            shell::EmitFn progress =
                args.is_object() && args.contains("onProgress") ? call.shell->channel_of(args["onProgress"]) : nullptr;
            http->dispatch(call.command, std::move(call.payload), std::move(call.reply), std::move(progress));
        };
        facility.on_page_load = [http] { http->forget_page(); };
        s.register_facility(std::move(facility));
    }

    // 4. store
    {
        auto store = std::make_shared<shell::StoreFacility>(s.data_dir());
        Facility facility;
        facility.name = "store";
        facility.handle = [store](FacilityCall call) { call.reply(store->dispatch(call.command, call.payload)); };
        // The exit hook shares the handler's StoreFacility, so it flushes the same stores the
        // page's calls worked on.
        facility.on_exit = [store] { store->flush_all(); };
        s.register_facility(std::move(facility));
    }

    // 5. process: restart only; "exit" is not on the allow-list.
    {
        Facility facility;
        facility.name = "process";
        facility.handle = [](FacilityCall call) {
            if (call.command != "restart") {
                call.reply(IpcReply::error("plugin:process|" + call.command + " is not supported by this program"));
                return;
            }
            // The reply is given before the restart is requested, since afterwards the page that
            // asked may be gone. The shell pointer is copied out because call ends with this
            // handler, while the restart is handed to the main thread.
            call.reply(IpcReply::json("null"));
            shell::Shell* shell = call.shell;
            shell::Shell::run_on_main([shell] { shell->restart(); });
        };
        s.register_facility(std::move(facility));
    }

    // 6. opener
    s.register_facility(url_opening_facility("opener", "open_url", "url", opener_scope, shell::opener_link_script));

    // 7. updater
    {
        auto updater = std::make_shared<shell::UpdaterFacility>(shell::updater_settings_for(config));
        Facility facility;
        facility.name = "updater";
        facility.handle = [updater](FacilityCall call) {
            shell::Shell* shell = call.shell;
            // A copy, not a reference: the payload is moved away in the next statement, and the
            // lambda may look up a channel after that. The updater names the argument that holds
            // the channel; if it is absent, channel_of receives a JSON null.
            nlohmann::json args = call.payload.args;
            updater->dispatch(call.command, std::move(call.payload), std::move(call.reply),
                              [shell, args](const std::string& key) {
                                  return shell->channel_of(args.is_object() && args.contains(key) ? args[key]
                                                                                                  : nlohmann::json());
                              });
        };
        s.register_facility(std::move(facility));
    }
}

}  // namespace qv::app
