#include "account/session_commands.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "account/api_records.h"
#include "account/auth_error.h"
#include "account/http_status.h"
#include "account/session_db.h"
#include "account/strict_json.h"
#include "account/utc_timestamp.h"
#include "common/log.h"
#include "common/transport_failure.h"

namespace qv::account {
namespace {

constexpr const char* kStartFailed = "解析セッションの開始に失敗しました";
constexpr const char* kFinishFailed = "解析セッションの完了に失敗しました";
constexpr const char* kRefundFailed = "解析セッションのキャンセルに失敗しました";

// A request the network did not carry fails with the transport mark in
// front of `failure`, as a proxy request through the HTTP facility does.
Result<HttpReply> post_with_token(const SessionEnvironment& env, const std::string& base_url, const char* path,
                                  const std::string& token, const nlohmann::ordered_json& body, const char* failure) {
    HttpRequest request;
    request.url = base_url + path;
    request.headers = {"Authorization: Bearer " + token, "content-type: application/json"};
    request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    SentRequest sent = send_request(request, env.limits);
    if (sent.reply) return std::move(sent.reply);
    const Error failed = wrap_error(failure, sent.reply.message());
    return sent.unreached ? wrap_error(kTransportFailure, failed.message) : failed;
}

// The service's refusal of the token itself, by the code of its error
// record: the sign-in is over, whatever the call was.
bool refuses_the_token(const HttpReply& reply) {
    if (reply.body_error) return false;
    auto refusal = decode_api_error(reply.body);
    return refusal && is_token_refusal(refusal->code);
}

std::optional<std::string> decode_start_reply(std::string_view body) {
    auto json = parse_strict_json(body);
    if (!json) return std::nullopt;
    return string_member(*json, "session_id");
}

// What became of a finish or cancel.
enum class Outcome {
    accepted,
    refused,           // the service answered and will not take it: trying again changes nothing
    not_taken,         // no token, no connection, no reply, or a fault the service may get over
    not_this_sign_in,  // the sign-in has lapsed or may not close it: the account's own may
};

struct Closed {
    Status status;
    Outcome outcome;
};

Outcome outcome_of_refusal(long status) {
    if (status == 401 || status == 403) return Outcome::not_this_sign_in;
    if (status >= 500 || status == 408 || status == 429) return Outcome::not_taken;
    return Outcome::refused;
}

// Finish and cancel read no reply body: only the status decides.
Closed close_session(const SessionEnvironment& env, const char* path, const char* failure,
                     const std::string& session_id) {
    const std::string base_url = env.base_url();
    auto token = load_api_token(env.tokens);
    if (!token) return {token.error(), Outcome::not_taken};
    nlohmann::ordered_json body;
    body["session_id"] = session_id;
    auto sent = post_with_token(env, base_url, path, *token, body, failure);
    if (!sent) return {sent.error(), Outcome::not_taken};
    if (sent->status < 200 || sent->status > 299) {
        Error refused = refuses_the_token(*sent)
                            ? expired_error()
                            : make_error(std::string(failure) + " (HTTP " + std::to_string(sent->status) + ")");
        return {std::move(refused), outcome_of_refusal(sent->status)};
    }
    return {ok_status(), Outcome::accepted};
}

Closed send_refund(const SessionEnvironment& env, const std::string& session_id) {
    return close_session(env, "/api/analyze/refund", kRefundFailed, session_id);
}

// The e-mail address of the account signed in, as the session database
// has it; none when no one is, or it cannot be read.
std::optional<std::string> signed_in_account(SessionDb& db) {
    auto row = load_session_row(db);
    if (!row || !row->has_value()) return std::nullopt;
    return (*row)->email;
}

// Written down for the account signed in now: the one that opened the
// session. One written down already keeps its account.
void write_down(const SessionEnvironment& env, const std::string& session_id) {
    if (env.pending_refunds.empty()) return;
    auto db = open_session_db(env.pending_refunds);
    Status kept = db ? keep_pending_refund(*db, {session_id, signed_in_account(*db)},
                                           rfc3339_utc(std::chrono::system_clock::now()))
                     : Status(db.error());
    if (!kept) log_line("session " + session_id + " could not be written down to cancel later: " + kept.message());
}

void strike_off(const SessionEnvironment& env, const std::string& session_id) {
    if (env.pending_refunds.empty()) return;
    auto db = open_session_db(env.pending_refunds);
    Status dropped = db ? drop_pending_refund(*db, session_id) : Status(db.error());
    if (!dropped) log_line("session " + session_id + " could not be struck off: " + dropped.message());
}

bool open_in_this_run(const SessionEnvironment& env, const std::string& session_id) {
    return env.open_sessions && env.open_sessions->contains(session_id);
}

void closed_in_this_run(const SessionEnvironment& env, const std::string& session_id) {
    if (env.open_sessions) env.open_sessions->remove(session_id);
}

// The service has answered: the cancels it did not get before go now.
void service_answered(const SessionEnvironment& env) {
    if (env.pending_refunds.empty()) return;
    env.run_later([env] { send_pending_refunds(env); });
}

}  // namespace

void OpenSessions::add(const std::string& session_id) {
    std::lock_guard<std::mutex> held(lock_);
    ids_.insert(session_id);
}

void OpenSessions::remove(const std::string& session_id) {
    std::lock_guard<std::mutex> held(lock_);
    ids_.erase(session_id);
}

bool OpenSessions::contains(const std::string& session_id) const {
    std::lock_guard<std::mutex> held(lock_);
    return ids_.count(session_id) > 0;
}

OpenSessions& sessions_of_this_run() {
    static OpenSessions open;
    return open;
}

void to_json(nlohmann::ordered_json& j, const AnalysisSessionInfo& r) {
    j = nlohmann::ordered_json::object();
    j["session_id"] = r.session_id;
    j["api_base_url"] = r.api_base_url;
}

Result<std::string> load_api_token(TokenStore& tokens) {
    auto token = tokens.read();
    if (!token) return wrap_error("JWT の取得に失敗しました", token.message());
    if (!token->has_value()) return make_error(kNotSignedInText);
    return std::move(**token);
}

Result<AnalysisSessionInfo> start_analysis_session(const SessionEnvironment& env, std::int64_t minutes) {
    if (minutes <= 0) {
        return make_error(std::string(kStartFailed) + ": 解析時間は1分以上を指定してください (minutes = " +
                          std::to_string(minutes) + ")");
    }
    const std::string base_url = env.base_url();
    auto token = load_api_token(env.tokens);
    if (!token) return token.error();
    nlohmann::ordered_json body;
    body["minutes"] = minutes;
    auto sent = post_with_token(env, base_url, "/api/analyze/start", *token, body, kStartFailed);
    if (!sent) return sent.error();
    const HttpReply& reply = sent.value();
    if (reply.status >= 200 && reply.status <= 299) {
        if (reply.body_error) return wrap_error("レスポンスの解析に失敗しました", *reply.body_error);
        auto session_id = decode_start_reply(reply.body);
        if (!session_id) return wrap_error("レスポンスの解析に失敗しました", kDecodeErrorText);
        // Open in this run before it is written down, so a send of the kept
        // cancels going on meanwhile leaves it alone.
        if (!env.pending_refunds.empty()) {
            if (env.open_sessions) env.open_sessions->add(*session_id);
            write_down(env, *session_id);
        }
        service_answered(env);
        return AnalysisSessionInfo{*session_id, base_url};
    }
    auto refusal = reply.body_error ? std::nullopt : decode_api_error(reply.body);
    if (!refusal) {
        return make_error(std::string(kStartFailed) + " (HTTP " + status_with_reason(reply.status) + ")");
    }
    if (is_token_refusal(refusal->code)) return expired_error();
    return wrap_error(kStartFailed, refusal->code);
}

Status finish_analysis_session(const SessionEnvironment& env, const std::string& session_id) {
    Closed closed = close_session(env, "/api/analyze/finish", kFinishFailed, session_id);
    // The run made its manual: whether or not the service heard of the
    // finish, the session is no longer one to cancel.
    closed_in_this_run(env, session_id);
    strike_off(env, session_id);
    if (closed.outcome == Outcome::accepted) service_answered(env);
    return closed.status;
}

Status refund_analysis_session(const SessionEnvironment& env, const std::string& session_id) {
    Closed closed = send_refund(env, session_id);
    closed_in_this_run(env, session_id);
    if (closed.outcome == Outcome::not_taken || closed.outcome == Outcome::not_this_sign_in) {
        write_down(env, session_id);
    } else {
        strike_off(env, session_id);
    }
    if (closed.outcome == Outcome::accepted) service_answered(env);
    return closed.status;
}

void send_pending_refunds(const SessionEnvironment& env) {
    if (env.pending_refunds.empty()) return;
    static std::mutex sending;
    std::unique_lock<std::mutex> one_run(sending, std::try_to_lock);
    if (!one_run.owns_lock()) return;
    auto db = open_session_db(env.pending_refunds);
    if (!db) return log_line("the kept cancels could not be read: " + db.message());
    auto pending = load_pending_refunds(*db);
    if (!pending) return log_line("the kept cancels could not be read: " + pending.message());
    const std::optional<std::string> account = signed_in_account(*db);
    for (const PendingRefund& refund : *pending) {
        // Another account's cancel waits for that account's sign-in. One
        // kept by an earlier version names none and goes with any.
        if (refund.account && refund.account != account) continue;
        if (open_in_this_run(env, refund.session_id)) continue;
        Closed closed = send_refund(env, refund.session_id);
        if (closed.outcome == Outcome::not_taken) return;
        if (closed.outcome == Outcome::not_this_sign_in) continue;
        if (closed.outcome == Outcome::refused) {
            log_line("the kept cancel of session " + refund.session_id + " was refused: " + closed.status.message());
        }
        if (Status dropped = drop_pending_refund(*db, refund.session_id); !dropped) {
            return log_line("a sent cancel could not be forgotten: " + dropped.message());
        }
    }
}

}  // namespace qv::account
