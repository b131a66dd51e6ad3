// The four sign-in commands of the page. Each replies with a record or
// the account error's text; none writes a log line.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/api_records.h"
#include "account/auth_manager.h"
#include "common/result.h"

namespace qv::account {

struct AuthStatus {
    bool authenticated = false;        // a token is in the credential store
    std::optional<std::string> email;  // the row's e-mail, when signed in and a row exists
};

void to_json(nlohmann::ordered_json& j, const AuthStatus& r);

// Asks the web API to e-mail a code; stores nothing.
Result<SendCodeResponse> auth_send_code(AuthManager& state, const std::string& email);

// Trades the code for a session token, stores the token and then the
// session row. The reply's token is left empty: the page never needs it,
// and it should live only in the credential store.
Result<VerifyCodeResponse> auth_verify_code(AuthManager& state, const std::string& email, const std::string& code);

// Deletes the token, then the row. Sends nothing, so it works offline.
Status auth_logout(AuthManager& state);

// Answered locally from the credential store and the session row.
Result<AuthStatus> auth_get_status(AuthManager& state);

}  // namespace qv::account
