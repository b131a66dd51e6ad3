// The AI service session of an analysis: open it for a number of minutes,
// close it after a finished analysis, cancel it after a failed one. Each
// call resolves the base URL, reads the token and sends one request with it
// as the bearer credential. A session is written down in the session
// database, for the account signed in, from the moment it opens until it is
// finished or cancelled, so an app killed in between does not leave its
// minutes spent. A cancel the service did not get (no connection, no reply,
// a server fault, a sign-in it no longer takes or that may not cancel the
// session) stays written down, and is sent again with that account's
// sign-in once the service answers: at the next start, and after any call
// the service accepted. A token the service refuses outright fails the
// call with "認証期限切れ", as the sign-in commands say it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "account/api_base_url.h"
#include "account/http_client.h"
#include "account/token_store.h"
#include "common/result.h"

namespace qv::account {

struct AnalysisSessionInfo {
    std::string session_id;
    std::string api_base_url;  // exactly as resolved for the call, not trimmed
};

void to_json(nlohmann::ordered_json& j, const AnalysisSessionInfo& r);

// The sessions this run of the app opened and has not closed yet. Each is
// written down among the kept cancels from the moment the start answers, so
// one a killed run leaves open is cancelled at the next start; while its
// own run goes on, it is not among the cancels to send.
class OpenSessions {
public:
    void add(const std::string& session_id);
    void remove(const std::string& session_id);
    bool contains(const std::string& session_id) const;

private:
    mutable std::mutex lock_;
    std::set<std::string> ids_;
};

// The sessions of this process.
OpenSessions& sessions_of_this_run();

// What the commands read on every call.
struct SessionEnvironment {
    TokenStore& tokens;
    std::function<std::string()> base_url = resolve_api_base_url;
    RequestLimits limits = {};
    // The session database that keeps the cancels still to be sent; empty:
    // none are kept.
    std::filesystem::path pending_refunds = {};
    // The sessions the run under way opened; another run's that are still
    // written down are cancelled.
    OpenSessions* open_sessions = &sessions_of_this_run();
    // Where the kept cancels are sent after a call the service accepted, so
    // the reply to the page does not wait for them.
    std::function<void(std::function<void()>)> run_later = [](std::function<void()> task) { task(); };
};

inline constexpr const char* kNotSignedInText = "未認証です。ログインしてください。";

// The stored token, "未認証です。ログインしてください。" without one, or
// "JWT の取得に失敗しました: " and the credential store's error.
Result<std::string> load_api_token(TokenStore& tokens);

// Fails at once for minutes below 1, before the token is read.
Result<AnalysisSessionInfo> start_analysis_session(const SessionEnvironment& env, std::int64_t minutes);
Status finish_analysis_session(const SessionEnvironment& env, const std::string& session_id);
// Cancels the session; a cancel the service did not get is kept.
Status refund_analysis_session(const SessionEnvironment& env, const std::string& session_id);

// Sends the kept cancels of the account signed in (and those kept without
// an account), oldest first, leaving out the sessions still open in this run, and forgets each the service took or refused
// for good; one the sign-in may not send stays; stops at the first the
// service did not get. One run at a time in the process: a run asked for
// while one goes is left to that one.
void send_pending_refunds(const SessionEnvironment& env);

}  // namespace qv::account
