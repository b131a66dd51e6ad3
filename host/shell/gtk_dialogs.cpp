/*
 * Answers the page's dialog commands with native GTK dialogs. The facility's handler refuses
 * unknown commands at once and passes the rest to the main thread, where a scripted answer, a file
 * chooser or a message box produces one JSON value. For file dialogs the picked paths are added to
 * the shell's asset scope before the reply goes out, so the page can use a path as soon as it has
 * it. Null stands for a cancelled file dialog throughout.
 */
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/files.h"
#include "common/json_depth.h"
#include "config/build_settings.h"
#include "shell/dialogs.h"
#include "shell/save_name.h"

namespace qv::shell {

namespace {

// Takes the nested "options" object if there is one, else the arguments themselves. The result is
// an object in each case, which the later value() calls need: they throw on other JSON types.
nlohmann::json options_of(const IpcPayload& payload) {
    if (payload.args.is_object() && payload.args.contains("options") && payload.args["options"].is_object()) {
        return payload.args["options"];
    }
    return payload.args.is_object() ? payload.args : nlohmann::json::object();
}

// The next scripted answer, if a script is configured.
std::optional<nlohmann::json> scripted_answer() {
    // No value means "show the real dialog"; a JSON null, returned further down, is itself an
    // answer and reads as a cancelled dialog.
    if (!build::test_seams) return std::nullopt;
    const char* script = std::getenv("QV_TEST_DIALOG_SCRIPT");
    if (!script || !*script) return std::nullopt;
    std::string text;
    if (read_file(script, text)) return nlohmann::json(nullptr);
    if (json_depth_error(text)) return nlohmann::json(nullptr);
    // Parsing without exceptions turns malformed text into a discarded value, which is no array
    // and so ends as null below.
    nlohmann::json answers = nlohmann::json::parse(text, nullptr, false);
    if (!answers.is_array() || answers.empty()) return nlohmann::json(nullptr);
    // Copied before the erase, which would destroy it. The rest is written back, so a script of
    // ["/tmp/a.png", true] answers the first dialog with the path and leaves [true] for the next.
    nlohmann::json first = answers.front();
    answers.erase(answers.begin());
    (void)replace_file(script, answers.dump());
    return first;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const auto& filter : *filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, string_member(filter, "name").c_str());
        if (filter.contains("extensions") && filter["extensions"].is_array()) {
            for (const auto& extension : filter["extensions"]) {
                if (!extension.is_string()) continue;
                // GTK matches patterns case-sensitively; offer both cases.
                std::string ext = extension.get<std::string>();
                std::string upper = ext;
                // The cast matters: toupper() is undefined for negative values, which a plain char
                // can hold for bytes above 127.
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
                // An extension without lower-case letters, such as "001", would otherwise be added
                // twice.
                if (upper != ext) gtk_file_filter_add_pattern(gtk_filter, ("*." + upper).c_str());
            }
        }
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
}

// Adds what the user picked to the asset scope: one path, or a list of them. The null of a
// cancelled dialog is no string and adds nothing.
void allow_picked(Shell& shell, const nlohmann::json& answer, bool folder) {
    auto allow = [&](const nlohmann::json& path) {
        if (!path.is_string()) return;
        if (folder) shell.asset_scope().allow_folder(path.get<std::string>());
        else shell.asset_scope().allow_file(path.get<std::string>());
    };
    if (answer.is_array()) {
        for (const auto& p : answer) allow(p);
    } else {
        allow(answer);
    }
}

// Shows the chooser and waits for it in a nested main loop. Gives an array if several files may be
// picked, even when one was, else a string, or null on cancel.
nlohmann::json run_file_chooser(bool save, const nlohmann::json& options) {
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = string_member(options, "title");
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), nullptr,
                                                               action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multiple && !save);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, options);
    const std::string default_path = string_member(options, "defaultPath");
    if (save) {
        // A save dialog takes just a suggested name from the default path; the other dialogs take
        // just a folder.
        if (!default_path.empty()) gtk_file_chooser_set_current_name(chooser, save_dialog_name(default_path).c_str());
    } else if (std::filesystem::path p(default_path); p.has_parent_path() && p.is_absolute()) {
        // The last part of the path is dropped: "/home/a/clip.mp4" opens "/home/a". A bare
        // "clip.mp4" is not absolute and leaves GTK's own choice of folder.
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
    nlohmann::json answer = nullptr;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        if (multiple && !save) {
            answer = nlohmann::json::array();
            GSList* files = gtk_file_chooser_get_filenames(chooser);
            for (GSList* f = files; f; f = f->next) {
                // The JSON value copies the text, so GTK's string can be freed right after; the
                // list's nodes are freed separately below.
                answer.push_back(static_cast<char*>(f->data));
                g_free(f->data);
            }
            g_slist_free(files);
        } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
            answer = file;
            g_free(file);
        }
    }
    g_object_unref(native);
    return answer;
}

// Gives null for "message" and a boolean for "ask" and "confirm".
nlohmann::json run_message(const std::string& command, const nlohmann::json& args) {
    const std::string message = string_member(args, "message");
    const std::string title = string_member(args, "title");
    const std::string kind = string_member(args, "kind");
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING
                                                                                   : GTK_MESSAGE_INFO;
    // Applies when "ask" or "confirm" names no kind; a kind that is given, even an unknown one,
    // keeps the type chosen above.
    if (command != "message" && kind.empty()) type = GTK_MESSAGE_QUESTION;
    GtkButtonsType buttons = command == "ask" ? GTK_BUTTONS_YES_NO
                             : command == "confirm" ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
    // The text goes through "%s" because GTK expects a printf format: a message such as "50% done"
    // would otherwise be read as one.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (command == "message") return nullptr;
    // Closing the box by its window button gives another response code and so counts as no.
    return response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
}

}  // namespace

Facility make_dialog_facility() {
    Facility facility;
    facility.name = "dialog";
    facility.handle = [](FacilityCall call) {
        const std::string& command = call.command;
        if (command != "open" && command != "save" && command != "ask" && command != "confirm" &&
            command != "message") {
            call.reply(IpcReply::error("plugin:dialog|" + command + " is not supported by this program"));
            return;
        }
        // Dialogs run their own loop; answer from an idle callback so the
        // request handler returns first.
        Shell::run_on_main([call = std::move(call)]() mutable {
            const bool file_dialog = call.command == "open" || call.command == "save";
            nlohmann::json options = file_dialog ? options_of(call.payload) : call.payload.args;
            nlohmann::json answer;
            if (std::optional<nlohmann::json> scripted = scripted_answer()) {
                answer = *scripted;
            } else if (file_dialog) {
                answer = run_file_chooser(call.command == "save", options);
            } else {
                answer = run_message(call.command, options);
            }
            if (file_dialog) allow_picked(*call.shell, answer, options.value("directory", false));
            // "ask" and "confirm" promise the page a boolean, but a scripted answer can be of
            // another type, or null once the script has run out.
            if (!file_dialog && !answer.is_boolean() && call.command != "message") answer = false;
            call.reply(IpcReply::json(answer.dump()));
        });
    };
    return facility;
}

}  // namespace qv::shell
