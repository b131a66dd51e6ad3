/*
 * Runs the sign-in commands on what AuthManager gives access to: a snapshot holding the client,
 * the token store and the locked database connection. A command takes its snapshot first and
 * returns the first error it meets, leaving completed steps in place. The connection guard is
 * taken after any network request has finished, so a slow reply does not keep the database locked.
 */
#include "account/auth_commands.h"

#include "account/utc_timestamp.h"

namespace qv::account {

void to_json(nlohmann::ordered_json& j, const AuthStatus& r) {
    j = nlohmann::ordered_json::object();
    j["authenticated"] = r.authenticated;
    // The member is written even without an address, as null, so its key is present in both cases.
    j["email"] = r.email ? nlohmann::ordered_json(*r.email) : nlohmann::ordered_json(nullptr);
}

Result<SendCodeResponse> auth_send_code(AuthManager& state, const std::string& email) {
    auto snapshot = state.snapshot();
    if (!snapshot) return snapshot.error();
    return send_code(snapshot->client, email);
}

Result<VerifyCodeResponse> auth_verify_code(AuthManager& state, const std::string& email, const std::string& code) {
    auto snapshot = state.snapshot();
    if (!snapshot) return snapshot.error();
    auto verified = verify_code(snapshot->client, email, code);
    if (!verified) return verified.error();
    // Token first, row second: a failed row write still leaves the user
    // signed in, and the next sign-in rewrites the row.
    if (auto stored = state.tokens().write(verified->token); !stored) return stored.error();
    // The address comes from the API's reply and not from the argument, so the row holds the API's
    // spelling.
    const SessionRow row{verified->user.email, rfc3339_utc(std::chrono::system_clock::now())};
    {
        auto guard = state.lock_connection();
        if (!guard) return guard.error();
        if (auto saved = save_session_row(guard->connection(), row); !saved) return saved.error();
    }
    VerifyCodeResponse reply = std::move(verified).value();
    reply.token.clear();
    return reply;
}

Status auth_logout(AuthManager& state) {
    auto snapshot = state.snapshot();
    if (!snapshot) return snapshot.error();
    // If the token cannot be removed, the row is left alone too, and the user stays signed in with
    // a known address.
    if (auto removed = state.tokens().remove(); !removed) return removed.error();
    auto guard = state.lock_connection();
    if (!guard) return guard.error();
    return clear_session_row(guard->connection());
}

Result<AuthStatus> auth_get_status(AuthManager& state) {
    auto snapshot = state.snapshot();
    if (!snapshot) return snapshot.error();
    std::optional<SessionRow> row;
    {
        auto guard = state.lock_connection();
        if (!guard) return guard.error();
        auto loaded = load_session_row(guard->connection());
        if (!loaded) return loaded.error();
        row = std::move(loaded).value();
    }
    auto token = state.tokens().read();
    if (!token) return token.error();
    AuthStatus status;
    status.authenticated = token->has_value();
    // A row left behind without a token is not reported as an address.
    if (status.authenticated && row) status.email = row->email;
    return status;
}

}  // namespace qv::account
