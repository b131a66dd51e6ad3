/*
 * Prepares the data folder first, because auth.db is then opened inside it. Each failing step
 * returns at once, with its own message put before the cause, so no later step works on a folder
 * that is not there.
 */
#include "app/setup.h"

#include <filesystem>

#include "account/api_base_url.h"
#include "common/files.h"
#include "common/log.h"

namespace qv::app {

Result<std::shared_ptr<account::AuthManager>> setup_app(const AppHandle& app,
                                                        std::unique_ptr<account::TokenStore> tokens) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return wrap_error("app_data_dirの取得に失敗", data_dir.message());

    std::error_code ec;
    // A folder that already exists leaves ec clear, so later starts pass; a failure comes back
    // through ec instead of being thrown.
    std::filesystem::create_directories(*data_dir, ec);
    if (ec) {
        return wrap_error("app_data_dirの作成に失敗", os_error_text(ec.value()));
    }

    // The same rule the session commands apply at each call.
    const std::string base_url = account::resolve_api_base_url();
    log_line("Auth API URL: " + base_url);

    auto manager = account::create_auth_manager(*data_dir / "auth.db", base_url, application_id, std::move(tokens));
    if (!manager) return wrap_error("認証マネージャーの初期化に失敗", manager.message());
    return std::shared_ptr<account::AuthManager>(std::move(manager.value()));
}

}  // namespace qv::app
