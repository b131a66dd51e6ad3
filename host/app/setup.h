// The set-up hook: the data folder, the web API address and the account
// state, before the page gets any command answered.
#pragma once

#include <memory>

#include "account/auth_manager.h"
#include "account/token_store.h"
#include "common/app_handle.h"
#include "common/result.h"

namespace qv::app {

inline constexpr const char* application_id = "quorvalent";

// Creates the data folder, reports the base URL on standard error and opens
// the account state with the given credential store.
Result<std::shared_ptr<account::AuthManager>> setup_app(const AppHandle& app,
                                                        std::unique_ptr<account::TokenStore> tokens);

}  // namespace qv::app
