// The GTK 3 + WebKitGTK 4.1 side of the shell: the window, the web view,
// the three schemes, drag-and-drop, automation and the event loop.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/log.h"
#include "config/build_settings.h"
#include "shell/drawing_mode.h"
#include "shell/gio_pool.h"
#include "shell/gl_probe.h"
#include "shell/gtk_responses.h"
#include "shell/gtk_single_instance.h"
#include "shell/ipc_frame.h"
#include "shell/media_server.h"
#include "shell/page_assets.h"
#include "shell/page_scripts.h"
#include "shell/shell.h"
#include "shell/start_failure_page.h"

namespace qv::shell {

// The state the GTK and WebKit callbacks share; they get its address as their user data. The Shell
// owns it, so it outlives the event loop. window turns null when the window is destroyed and view
// when the loop has ended, and code that may run late has to check them.
struct Shell::Platform {
    Shell& shell;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* window = nullptr;
    // The origin the app's page is served from. Navigation and IPC requests are checked against
    // it.
    std::string page_origin;
    std::string csp;
    // Drag-and-drop state: what the next received data is for.
    enum class DragStage { none, enter, drop } drag_stage = DragStage::none;
    // True from the first motion over the view until the drop's data arrives or the delayed leave
    // is sent. It tells a new drag from one that moves on.
    bool drag_entered = false;
    gint drag_x = 0, drag_y = 0;  // where the pending enter or drop happened
    // Id of the timer that will report a leave, or 0. Whoever cancels it or runs as it must set it
    // back to 0.
    guint pending_leave = 0;
    // Stays null when the loopback endpoint could not start.
    std::unique_ptr<MediaServer> media;
    guint close_fallback = 0;  // destroys the window if the page is dead
    std::string start_url;
    std::vector<gint64> crash_reloads;  // when the page was loaded again after a crash
    bool start_failed = false;          // the host's failure page shows in place of the app's

    explicit Platform(Shell& s) : shell(s) {}
};

namespace {

// Probes the machine only when no mode is forced.
DrawingMode machine_drawing_mode() {
    // An unset variable is parsed as empty text. A forced mode returns before the probe, which
    // spares its time at the start.
    const char* value = std::getenv(kDrawingModeVariable);
    std::optional<DrawingMode> forced = parse_drawing_mode(value ? value : "");
    if (forced) return *forced;
    const GlProbe probe = probe_gl();
    const DrawingMode mode = pick_drawing_mode(probe.software);
    log_line("drawing mode: " + std::string(drawing_mode_name(mode)) + " (" + probe.found + ")");
    return mode;
}

// Tells a drag of files from one of text or page elements by looking for the "text/uri-list"
// target among those offered.
bool has_file_targets(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        bool match = std::strcmp(name, "text/uri-list") == 0;
        g_free(name);
        if (match) return true;
    }
    return false;
}


// ---------------------------------------------------------------- schemes

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    // Finds the asset on a pool thread and answers from the second function. The two share a slot:
    // the first fills it, and the second reads it once the work is done. An empty slot means there
    // is no such asset and becomes a 404.
    auto* platform = static_cast<Shell::Platform*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The composer's fonts take a fifth of a second each to unpack on a busy
    // machine, and the first export asks for them while it draws its
    // pictures: on the main thread the window would stop painting meanwhile.
    auto asset = std::make_shared<std::optional<ServedAsset>>();
    // Keeps the request alive while the pool works, after this handler has returned. The second
    // function releases it, whether or not the asset was found.
    g_object_ref(request);
    run_in_gio_pool(
        [asset, &assets = platform->shell.assets(), path = std::string(path ? path : "/")] {
            *asset = serve_page_asset(assets, path);
        },
        [asset, request, csp = platform->csp] {
            if (!*asset) {
                finish_with_status(request, 404, "Not Found", "text/plain", "", {});
            } else {
                HeaderList headers;
                // The policy belongs to documents, so scripts, styles and fonts are sent without
                // it.
                if ((*asset)->is_html) headers.emplace_back("Content-Security-Policy", csp);
                finish_with_status(request, 200, "OK", (*asset)->content_type, std::move((*asset)->body), headers);
            }
            g_object_unref(request);
        });
}

// Serves files under the shell's asset scope, the same one that paths picked in a file dialog are
// added to.
void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    serve_asset_file(request, platform->shell.asset_scope());
}

// What an IPC request needs while its body is being read. on_ipc_request() allocates it,
// on_ipc_body_read() deletes it, and in between it stands for one reference to the request and one
// to the sink.
struct PendingIpc {
    Shell::Platform* platform;
    WebKitURISchemeRequest* request;
    std::string name;
    std::string origin;
    GOutputStream* sink = nullptr;  // collects the request body
};

// Turns a command's reply into an HTTP response. Errors carry JSON too, and the 500 status tells
// them from results. The origin header is on each kind, since the page and the IPC scheme are
// different origins and the page could not read the reply without it. The caller still has to
// release its reference to the request.
void answer_ipc(WebKitURISchemeRequest* request, const std::string& origin, IpcReply reply) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Access-Control-Allow-Origin", origin}};
    switch (reply.kind) {
        case IpcReply::Kind::json:
            finish_with_status(request, 200, "OK", "application/json", std::move(reply.json_text), headers);
            break;
        case IpcReply::Kind::bytes:
            finish_with_bytes(request, 200, "OK", "application/octet-stream", std::move(reply.bytes), headers);
            break;
        case IpcReply::Kind::error:
            finish_with_status(request, 500, "Internal Server Error", "application/json",
                               std::move(reply.json_text), headers);
            break;
    }
}

// Decodes the body and hands the command to the shell. It runs as the callback of the asynchronous
// read, or is called directly with a null result when the request has no body; the sink is null
// then and the body stays empty.
void on_ipc_body_read(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingIpc> pending(static_cast<PendingIpc*>(data));
    GBytes* bytes = nullptr;
    std::string_view body;
    GError* error = nullptr;
    if (GOutputStream* out = pending->sink) {
        g_output_stream_splice_finish(out, result, &error);
        // Decoded in place: the blobs are the only copy the host makes.
        if (!error) bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
        g_object_unref(out);
    }
    // Frees the bytes on each way out, the early returns included. A null pointer is fine here:
    // unique_ptr does not call its deleter for it.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> body_bytes(bytes, &g_bytes_unref);
    if (bytes) {
        gsize size = 0;
        const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GLib may give a null pointer for empty data; the view then stays empty.
        if (raw) body = std::string_view(raw, size);
    }
    WebKitURISchemeRequest* request = pending->request;
    const std::string origin = pending->origin;
    if (error) {
        answer_ipc(request, origin, IpcReply::error("IPC request body could not be read: " + std::string(error->message)));
        g_error_free(error);
        g_object_unref(request);
        return;
    }
    std::string decode_error;
    std::optional<IpcPayload> payload = decode_ipc_body(body, decode_error);
    // The body view points into these bytes and must not be read after this line. Releasing them
    // now keeps a large request from staying in memory while its command runs.
    body_bytes.reset();
    if (!payload) {
        answer_ipc(request, origin, IpcReply::error("malformed IPC request: " + decode_error));
        g_object_unref(request);
        return;
    }
    // One answer per request, from whichever thread the command ends on.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The command may keep this function and call it later. It holds the request's last reference
    // of ours, so a command that never replies leaves the page waiting and the request in memory.
    ReplyFn reply = [request, origin, answered](IpcReply r) {
        // The first caller sets the flag and goes on; a later one must stop here, because the
        // request may already have been answered and released.
        if (answered->exchange(true)) return;
        // WebKit's objects belong to the main thread, while a command may end on a worker.
        Shell::run_on_main([request, origin, r = std::move(r)]() mutable {
            answer_ipc(request, origin, std::move(r));
            g_object_unref(request);
        });
    };
    pending->platform->shell.handle_request(pending->name, std::move(*payload), reply,
                                            pending->platform->shell.config().window.label);
}

// Checks who is asking, answers the CORS preflight, then collects the body without blocking the
// main thread. The command's name is the request's path, and its arguments are in the body.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    const std::string origin = platform->page_origin;

    // Only the main window's page, on our own origin, may talk to the host.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* request_origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const bool from_our_page = view == platform->view && page_uri &&
                               g_str_has_prefix(page_uri, (origin + "/").c_str()) &&
                               request_origin && origin == request_origin;
    if (!from_our_page) {
        // No reference has been taken yet, so there is none to release on this return or the next
        // one.
        finish_with_status(request, 403, "Forbidden", "application/json",
                           nlohmann::json("IPC request refused: not from the application's page").dump(), {});
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The page and the IPC scheme differ in origin, so WebKit may ask first whether a POST with
    // this Content-Type is allowed. The question is no command and must not reach the shell.
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish_with_status(request, 204, "No Content", "text/plain", "",
                           {{"Access-Control-Allow-Origin", origin},
                            {"Access-Control-Allow-Methods", "POST"},
                            {"Access-Control-Allow-Headers", "Content-Type"}});
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Drops the leading slash and undoes the percent escapes: "/plugin%3Adialog%7Copen" becomes
    // "plugin:dialog|open". Invalid escapes give null, which is passed on as an empty name.
    char* name = g_uri_unescape_string(path && *path == '/' ? path + 1 : (path ? path : ""), nullptr);
    auto* pending = new PendingIpc{platform, request, name ? name : "", origin};
    g_free(name);
    // Held until the reply has been sent; on_ipc_body_read() and the reply function release it on
    // their various ways out.
    g_object_ref(request);

    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        on_ipc_body_read(nullptr, nullptr, pending);
        return;
    }
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    pending->sink = sink;
    // Closing the target is required, not just tidy: GLib lets the collected bytes be taken out of
    // a memory stream only once it is closed.
    g_output_stream_splice_async(sink, body, static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET), G_PRIORITY_DEFAULT,
                                 nullptr, on_ipc_body_read, pending);
    // The getter handed over a reference, and the running splice holds its own. The sink's
    // reference stays with the pending request.
    g_object_unref(body);
}

// ------------------------------------------------------------- navigation

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // FALSE leaves the decision to WebKit. This has to come before the cast below, since a
    // response decision is not a navigation decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // The page's origin counts with a slash after it or on its own, so that a longer host name
    // with the same beginning does not. The "about:" prefix also covers the failure page, which is
    // loaded without a base address and so sits at about:blank.
    const bool ours = uri && (g_str_has_prefix(uri, (platform->page_origin + "/").c_str()) ||
                              std::strcmp(uri, platform->page_origin.c_str()) == 0 ||
                              g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "about:") ||
                              g_str_has_prefix(uri, "data:"));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ours) {
        // Never leave the page: links to the web open in the browser through
        // the link scripts; anything else is dropped.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Null tells WebKit that no view was made, so a script's window.open() opens nothing.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---------------------------------------------------------- drag and drop

std::vector<std::string> dropped_paths(GtkSelectionData* selection) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path) paths.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return paths;
}

// The first motion of a file drag asks for the file list, and on_drag_data_received() then reports
// the enter; further motions are reported as "drag-over" at once.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    if (!has_file_targets(context)) return FALSE;  // drags inside the page stay WebKit's
    // Keeps WebKit's own handler from seeing file drags, which it would otherwise treat as content
    // for the page. The other drag handlers stop their signals for the same reason.
    g_signal_stop_emission_by_name(widget, "drag-motion");
    // The pointer is back before the delayed leave was sent, so for the page the drag has not been
    // interrupted.
    if (platform->pending_leave) {
        g_source_remove(platform->pending_leave);
        platform->pending_leave = 0;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!platform->drag_entered) {
        platform->drag_entered = true;
        // The data arrives later in a callback shared by enter and drop, so the stage and the
        // position are noted before it is requested.
        platform->drag_stage = Shell::Platform::DragStage::enter;
        platform->drag_x = x;
        platform->drag_y = y;
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else {
        platform->shell.emit_event("drag-over", {{"position", {{"x", x}, {"y", y}}}});
    }
    return TRUE;
}

gboolean emit_leave(gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // The source ends with this call. The id is cleared so that a later motion or drop does not
    // try to remove a timer that is gone.
    platform->pending_leave = 0;
    platform->drag_entered = false;
    platform->shell.emit_event("drag-leave", nullptr);
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // Not a drag this code has taken up, so WebKit's handler gets the signal.
    if (!platform->drag_entered) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave just before a drop; wait a moment so a drop can
    // cancel it.
    if (!platform->pending_leave) platform->pending_leave = g_timeout_add(50, emit_leave, platform);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    if (!has_file_targets(context)) return FALSE;
    g_signal_stop_emission_by_name(widget, "drag-drop");
    // This is the drop the leave timer was waiting for. Left running, it would send the page a
    // "drag-leave" for a drag that ended in a drop.
    if (platform->pending_leave) {
        g_source_remove(platform->pending_leave);
        platform->pending_leave = 0;
    }
    // Replaces an enter whose data has not arrived yet; the next data received is then handled as
    // the drop.
    platform->drag_stage = Shell::Platform::DragStage::drop;
    platform->drag_x = x;
    platform->drag_y = y;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // Data that neither handler above has asked for, such as that of a drag inside the page, is
    // left to WebKit.
    if (platform->drag_stage == Shell::Platform::DragStage::none) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const gint x = platform->drag_x;
    const gint y = platform->drag_y;
    std::vector<std::string> paths = dropped_paths(selection);
    // On an enter the user is still holding the files, so the drag must not be finished here; that
    // is done for the drop alone.
    if (platform->drag_stage == Shell::Platform::DragStage::enter) {
        platform->shell.deliver_drag_enter(paths, x, y);
    } else {
        platform->drag_entered = false;
        // TRUE reports success to the source. FALSE says not to delete the originals, as this is a
        // copy.
        gtk_drag_finish(context, TRUE, FALSE, time);
        platform->shell.deliver_drop(paths, x, y);
    }
    // Without this, the data of a later drag inside the page would be taken for files.
    platform->drag_stage = Shell::Platform::DragStage::none;
}

// -------------------------------------------------------------- automation

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The automation session drives the view that is already in the window instead of getting a
    // second one.
    return static_cast<Shell::Platform*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, platform->shell.config().identity.product_name.c_str());
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), platform);
}

// ------------------------------------------------------------------ window

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // The failure page has no close guard: the window goes at once.
    if (platform->start_failed) return FALSE;
    // The page decides: it destroys the window, or keeps it open.
    platform->shell.request_close();
    // TRUE keeps GTK from destroying the window on its own. It goes when destroy_window() is
    // called, by the page's decision or by the fallback timer.
    return TRUE;
}

gboolean destroy_unanswered(gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    // Cleared first: destroying the window runs on_destroy(), which would remove the timer still
    // noted here while it is running.
    platform->close_fallback = 0;
    platform->shell.destroy_window();
    return G_SOURCE_REMOVE;
}

// Runs however the window came to its end. It drops the pointer so that later calls find no
// window, cancels the close timer and ends gtk_main(), after which run() goes on to its clean-up.
void on_destroy(GtkWidget*, gpointer data) {
    auto* platform = static_cast<Shell::Platform*>(data);
    platform->window = nullptr;
    if (platform->close_fallback) g_source_remove(platform->close_fallback);
    platform->close_fallback = 0;
    gtk_main_quit();
}

// Adds a script that runs before the page's own, at the start of each document. Frames inside the
// page do not get it.
void add_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

// The platform keeps a reference to this object, so a Shell must stay at one address. data_dir is
// copied rather than moved because the asset scope is built from it as well.
Shell::Shell(const config::AppConfig& config, const config::EmbeddedAssetTable& assets,
             std::filesystem::path data_dir, ShellOptions options)
    : config_(config), assets_(assets), data_dir_(data_dir), options_(std::move(options)),
      scope_(data_dir), platform_(std::make_unique<Platform>(*this)) {}

// Defined here because unique_ptr needs the complete Platform type to delete it, and that type is
// known to this file, not to the header's users.
Shell::~Shell() = default;

void Shell::run_on_main(std::function<void()> fn) {
    // GLib carries a single pointer, so the function moves to the heap. The destroy callback
    // deletes it once it has run.
    auto* heap = new std::function<void()>(std::move(fn));
    // GLib calls the function directly if the calling thread owns the main context, and queues it
    // otherwise. A caller on the main thread must therefore expect it to have run by the time this
    // returns, while from a worker it runs later.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Runs a script in the page from any thread; dropped once the view is gone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Committed, not started: until then the old page still runs and may ask.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell::Platform*>(data)->shell.page_loaded();
}

// A page that crashes again and again is not loaded again in a loop.
constexpr std::size_t kCrashReloadsPerMinute = 3;

// The app's page, its scripts and its requests are gone for good: the
// window shows why, in the language the page would have used.
void show_start_failure(Shell::Platform& p, const StartFailure& failure) {
    // From here on a close request takes the window away at once, and a crash of the web process
    // no longer leads to a reload.
    p.start_failed = true;
    // The injected scripts would otherwise run in the failure page too.
    webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(p.view));
    const std::string html = start_failure_page(failure, start_failure_language(failure.data_dir));
    webkit_web_view_load_html(p.view, html.c_str(), nullptr);
}

// A crashed web process leaves a blank window that answers nothing. The page
// is loaded again instead: it starts as after a launch and offers the
// autosave, so the user's work comes back.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& p = *static_cast<Shell::Platform*>(data);
    // The process was ended on request through WebKit's own interface, which is no crash.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the web process went over its memory limit"
                                                                          : "the web process crashed";
    log_line(what);
    // The failure page itself is not loaded again: that could loop too.
    if (p.start_failed) return;
    const gint64 now = g_get_monotonic_time();
    // Keeps the reloads of the last 60 seconds. After crashes at 0, 20 and 40 s, one at 50 s finds
    // three entries and gives up; at 61 s the first has expired, two are left and the page is
    // loaded again.
    std::erase_if(p.crash_reloads, [now](gint64 at) { return now - at > 60 * G_USEC_PER_SEC; });
    if (p.crash_reloads.size() >= kCrashReloadsPerMinute) {
        log_line("the page crashed too often to be loaded again");
        // The present crash is not in the list, hence the one added to the count: three reloads
        // mean a fourth crash.
        show_start_failure(p, {StartFailureKind::page_crashes,
                               page_crash_reason(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT,
                                                 p.crash_reloads.size() + 1),
                               p.shell.data_dir()});
        return;
    }
    p.crash_reloads.push_back(now);
    webkit_web_view_load_uri(view, p.start_url.c_str());
}

// May be called from any thread. The view is looked at on the main thread, when the script is
// about to run, so one that comes after the loop has ended is dropped. There is no callback: a
// script's result or error goes nowhere.
void run_page_script(Shell::Platform& platform, std::string script) {
    Shell::run_on_main([&platform, script = std::move(script)] {
        if (platform.view) {
            webkit_web_view_evaluate_javascript(platform.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    });
}

}  // namespace

void Shell::emit_event(const std::string& event, const nlohmann::json& payload) {
    run_page_script(*platform_, "window.__qvHost && window.__qvHost._event(" + nlohmann::json(event).dump() + "," +
                                    payload.dump() + ");");
}

// Works like emit_event(), but addresses one channel by its number.
void Shell::send_to_channel(std::uint64_t channel_id, const nlohmann::json& message) {
    run_page_script(*platform_, "window.__qvHost && window.__qvHost._channel(" + std::to_string(channel_id) + "," +
                                    message.dump() + ");");
}

// Asks the page whether the window may close and gives it three seconds to react. A second request
// in that time sends the event again but does not extend the wait.
void Shell::request_close() {
    if (!platform_->window) return;
    emit_event("window:close-requested", nlohmann::json::object());
    if (!platform_->close_fallback) platform_->close_fallback = g_timeout_add(3000, destroy_unanswered, platform_.get());
}

// Shows that the page is alive and is dealing with the close. It stops the timer and no more: the
// window stays until destroy_window() is called.
void Shell::close_acknowledged() {
    if (platform_->close_fallback) {
        g_source_remove(platform_->close_fallback);
        platform_->close_fallback = 0;
    }
}

void Shell::destroy_window() {
    if (platform_->window) gtk_widget_destroy(platform_->window);
}

// Only notes the wish and closes the window. run() starts the program anew after the loop has
// ended, when the clean-up is done.
void Shell::restart() {
    restart_requested_ = true;
    destroy_window();
}

// Builds the window and runs the event loop until it is destroyed. The order matters: the
// single-instance check comes first, the media endpoint before the content policy that names it,
// and the schemes and scripts before the first page load.
int Shell::run() {
    if (!gtk_init_check(nullptr, nullptr)) exit_start_failed("Quorvalent failed to start: no display could be opened");
    Platform& p = *platform_;
    // Before anything of the data folder is read: a later start brings the
    // first run's window to the front and ends, leaving its work alone.
    if (!options_.application_id.empty()) {
        // The callback stays registered for later starts and may be called before the window
        // exists or after it is gone, hence the test.
        const InstanceRole role = claim_application_id(options_.application_id, [&p] {
            log_line("a later start of this data folder: the window comes to the front");
            if (p.window) gtk_window_present(GTK_WINDOW(p.window));
        });
        if (role == InstanceRole::handed_over) {
            log_line("this data folder has a window already: it comes to the front in place of a new one");
            return 0;
        }
        // Without a bus the running instance cannot be asked to show its window, but the caller
        // has already found the folder in use. If the folder is free, a missing bus does not stop
        // the start.
        if (role == InstanceRole::no_bus && options_.data_folder_held_elsewhere) {
            log_line("this data folder has a window already: this start ends");
            return 0;
        }
    }
    p.page_origin = config::origin_of(config::page_scheme);

    // The video preview streams through a loopback endpoint (see
    // media_server.h); without it the preview shows its load error.
    std::string media_base;
    std::vector<std::string> media_origins;
    if (auto media = MediaServer::start(scope_, p.page_origin)) {
        // The endpoint is kept in the platform, since a local would end with this block, long
        // before the page asks for a video.
        p.media = std::move(media.value());
        media_base = p.media->base_url();
        media_origins.push_back(p.media->origin());
    } else {
        log_line(media.message());
    }

    std::vector<std::string> hashes;
    // The core script comes first in the list, and the scripts are injected in this order, so a
    // facility's script can build on it.
    std::vector<std::string> scripts = {core_page_script(media_base, config_)};
    for (const Facility& facility : facilities_) {
        if (!facility.page_script.empty()) scripts.push_back(facility.page_script);
    }
    // Hashed from the very strings that are injected below. A script changed between the two steps
    // would no longer match its hash in the policy.
    for (const std::string& script : scripts) hashes.push_back(script_hash_source(script));
    p.csp = config::build_content_security_policy(hashes, media_origins);

    // Split-view sizes live in local storage, so the web view's data must
    // persist between runs.
    const std::string web_data = (data_dir_ / "webview").string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", (web_data + "/cache").c_str(), nullptr);
    p.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    std::vector<std::string> languages = preferred_languages();
    // These pointers borrow from the strings above, so that list must not change or go away before
    // the call. The closing null marks the end for WebKit.
    std::vector<const gchar*> language_ptrs;
    for (const std::string& l : languages) language_ptrs.push_back(l.c_str());
    language_ptrs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(p.context, language_ptrs.data());

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(p.context);
    // Custom schemes get neither right by default. As secure ones they are not blocked as mixed
    // content, and with CORS enabled the page can send requests to the other two.
    for (const char* scheme : {config::page_scheme, config::ipc_scheme, config::asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(p.context, config::page_scheme, on_page_request, &p, nullptr);
    webkit_web_context_register_uri_scheme(p.context, config::ipc_scheme, on_ipc_request, &p, nullptr);
    webkit_web_context_register_uri_scheme(p.context, config::asset_scheme, on_asset_request, &p, nullptr);

    // Needs both the start option and a build with test seams, so a normal build ignores the
    // option.
    const bool automation = options_.automation && build::test_seams;
    if (automation) {
        webkit_web_context_set_automation_allowed(p.context, TRUE);
        g_signal_connect(p.context, "automation-started", G_CALLBACK(on_automation_started), &p);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const std::string& script : scripts) add_script(content, script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, config_.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, build::test_seams);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // Other modes leave WebKit's default policy in place.
    if (machine_drawing_mode() == DrawingMode::direct) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, so they are given here as properties.
    p.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", p.context, "user-content-manager",
                                          content, "settings", settings, "is-controlled-by-automation",
                                          automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    GdkRGBA background{1, 1, 1, 1};
    gdk_rgba_parse(&background, config_.window.background.c_str());
    webkit_web_view_set_background_color(p.view, &background);
    g_signal_connect(p.view, "decide-policy", G_CALLBACK(on_decide_policy), &p);
    g_signal_connect(p.view, "create", G_CALLBACK(on_create_web_view), &p);
    g_signal_connect(p.view, "load-changed", G_CALLBACK(on_load_changed), &p);
    g_signal_connect(p.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &p);
    // Without these handlers WebKit deals with dragged files itself and the page gets none of the
    // host's drag events.
    if (config_.window.file_drop) {
        g_signal_connect(p.view, "drag-motion", G_CALLBACK(on_drag_motion), &p);
        g_signal_connect(p.view, "drag-leave", G_CALLBACK(on_drag_leave), &p);
        g_signal_connect(p.view, "drag-drop", G_CALLBACK(on_drag_drop), &p);
        g_signal_connect(p.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &p);
    }

    p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(p.window, config_.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(p.window), config_.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(p.window), config_.window.width, config_.window.height);
    GdkGeometry geometry{};
    geometry.min_width = config_.window.min_width;
    geometry.min_height = config_.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(p.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    set_window_icon(GTK_WINDOW(p.window));
    paint_background(p.window, config_.window.background);
    gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
    // The first signal asks whether to close and can be refused; the second reports that the
    // window is gone.
    g_signal_connect(p.window, "delete-event", G_CALLBACK(on_delete_event), &p);
    g_signal_connect(p.window, "destroy", G_CALLBACK(on_destroy), &p);

    // Kept for the reload after a crash. It begins with the origin and a slash, as the navigation
    // and IPC checks demand.
    p.start_url = p.page_origin + "/" + config_.window.url;
    webkit_web_view_load_uri(p.view, p.start_url.c_str());
    gtk_widget_show_all(p.window);

    // The set-up hook runs before the loop dispatches any page request. A
    // failure replaces the page before it has run: the window says why, and
    // the process ends with the start-up failure's code once it is closed.
    int exit_code = 0;
    if (setup_) {
        Status status = setup_(*this);
        if (!status) {
            const std::string line = "Quorvalent failed to start: the set-up hook failed: " + status.message() + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            // Takes the place of the load begun above. The loop still has to run, so that the user
            // can read the page and close it.
            show_start_failure(p, {StartFailureKind::data_folder, status.message(), data_dir_});
            exit_code = 101;
        }
    }

    // Returns once on_destroy() has ended the loop.
    gtk_main();
    // The view went with the window. Scripts still sent to the page find null and are dropped.
    p.view = nullptr;
    // Has to come before the restart: a successful execv() replaces the process, and nothing after
    // it runs.
    exit_event();
    if (restart_requested_ && !options_.argv.empty()) {
        // execv() wants writable pointers and a closing null. They point into options_.argv, which
        // must stay as it is until the call. It does no search in PATH, so the first entry has to
        // lead to the program by itself.
        std::vector<char*> argv;
        for (std::string& arg : options_.argv) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only if execv() failed; the process then ends as after a normal close.
        log_line(std::string("restart failed: ") + std::strerror(errno));
    }
    return exit_code;
}

}  // namespace qv::shell
