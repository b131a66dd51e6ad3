#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/commands.h"
#include "app/dotenv.h"
#include "app/exit_stop.h"
#include "app/facilities.h"
#include "app/instance_lock.h"
#include "app/setup.h"
#include "app/single_window.h"
#include "common/app_handle.h"
#include "common/log.h"
#include "config/app_config.h"
#include "config/embedded_assets.h"
#include "media/leftover_media.h"
#include "media/process_run.h"
#include "media/session_folder.h"
#include "projects/held_pictures.h"
#include "projects/autosave_session.h"
#include "projects/leftover_temps.h"
#include "shell/shell.h"

namespace qv::app {

namespace {

struct AppContext {
    const config::AppConfig* config = nullptr;
    const config::EmbeddedAssetTable* assets = nullptr;
};

void* build_app_context(void* out) {
    auto* context = static_cast<AppContext*>(out);
    static const config::EmbeddedAssetTable assets;
    context->config = &config::app_config();
    context->assets = &assets;
    return nullptr;
}

// The configuration is built on a thread of its own with an 8 MiB stack;
// the main thread waits for it.
AppContext build_context_on_thread() {
    AppContext context;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attributes, build_app_context, &context); rc != 0) {
        exit_start_failed(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    }
    pthread_attr_destroy(&attributes);
    pthread_setname_np(thread, "qv-app-context");
    pthread_join(thread, nullptr);
    if (!context.config || !context.assets) exit_start_failed("the generated application context failed during its creation");
    return context;
}

// Closing the window ends the program within a second or two, whatever
// the page had asked for: queued commands are dropped, running side
// programs are killed (their commands then remove their scratch files and
// return), and a command that still does not return is left behind.
void stop_commands_or_leave(const CommandRunners& runners) {
    if (stop_commands(runners, std::chrono::steady_clock::now() + std::chrono::milliseconds(1500))) return;
    log_line("exit: a command did not end in time; leaving without waiting for it");
    std::fflush(nullptr);
    std::_Exit(0);
}

std::string self_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace

int run(int argc, char** argv) {
    std::error_code ec;
    load_dotenv(std::filesystem::current_path(ec));

    shell::ShellOptions options;
    options.argv.push_back(self_path());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        options.argv.emplace_back(argv[i]);
    }
    if (options.argv.front().empty()) options.argv.front() = argv[0];

    AppContext context = build_context_on_thread();

    auto command_context = std::make_shared<CommandContext>();
    auto data_dir = resolve_app_data_dir(context.config->identity.identifier);
    if (data_dir) command_context->app.data_dir = *data_dir;
    else command_context->app.data_dir_error = data_dir.message();
    // Before any command can write there: what a killed run left goes.
    if (data_dir) {
        media::keep_media_of_data_folder(data_folder_key(*data_dir));
        const FolderUse use = hold_data_folder(*data_dir, [&] {
            projects::remove_leftover_temps(*data_dir);
            media::remove_leftover_media(projects::settle_autosave_media(command_context->app));
        });
        options.application_id = application_id_for(context.config->identity.identifier, *data_dir);
        options.data_folder_held_elsewhere = use == FolderUse::with_others;
    }
    command_context->app.resource_dir = executable_dir();
    command_context->session_tokens = std::shared_ptr<account::TokenStore>(
        account::make_secret_service_token_store(application_id));

    // Static: a worker let go at exit may still use its pool.
    static WorkerPool tasks(std::max(4u, std::thread::hardware_concurrency()));
    static WorkerPool in_order(1);
    static const CommandRunners runners{tasks, in_order};
    command_context->run_later = [](std::function<void()> task) { tasks.spawn(std::move(task)); };

    shell::Shell shell(*context.config, *context.assets, command_context->app.data_dir, std::move(options));
    register_facilities(shell);
    // The page has stopped waiting for the analysis; its side programs stop too.
    shell.on_page_event("analysis:cancelled", [] { media::cancel_analysis_runs(); });
    shell.set_setup_hook([command_context](shell::Shell&) -> Status {
        auto auth = setup_app(command_context->app, account::make_secret_service_token_store(application_id));
        if (!auth) return auth.error();
        command_context->auth = std::move(auth.value());
        // Cancels an earlier run could not send go now, off the main thread.
        command_context->run_later([env = session_environment(*command_context)] { account::send_pending_refunds(env); });
        return ok_status();
    });
    shell.set_invoke_handler([command_context](shell::CommandRequest& request) {
        return invoke_handler(command_context, runners, request);
    });
    shell.set_exit_hook([] { stop_commands_or_leave(runners); });
    // The old page's drawings are no one's any more.
    shell.set_page_load_hook([] { projects::release_all_export_pictures(); });
    return shell.run();
}

}  // namespace qv::app
