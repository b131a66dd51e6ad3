#include "account/session_commands.h"

#include <optional>

#include "account/api_records.h"
#include "account/http_status.h"
#include "account/strict_json.h"

namespace qv::account {
namespace {

constexpr const char* kStartFailed = "解析セッションの開始に失敗しました";
constexpr const char* kFinishFailed = "解析セッションの完了に失敗しました";
constexpr const char* kRefundFailed = "解析セッションのキャンセルに失敗しました";

Result<HttpReply> post_with_token(const SessionEnvironment& env, const std::string& base_url, const char* path,
                                  const std::string& token, const nlohmann::ordered_json& body) {
    HttpRequest request;
    request.url = base_url + path;
    request.headers = {"Authorization: Bearer " + token, "content-type: application/json"};
    request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return send_request(request, env.limits);
}

std::optional<std::string> decode_start_reply(std::string_view body) {
    auto json = parse_strict_json(body);
    if (!json) return std::nullopt;
    return string_member(*json, "session_id");
}

// Finish and cancel read no reply body: only the status decides.
Status close_session(const SessionEnvironment& env, const char* path, const char* failure,
                     const std::string& session_id) {
    const std::string base_url = env.base_url();
    auto token = load_api_token(env.tokens);
    if (!token) return token.error();
    nlohmann::ordered_json body;
    body["session_id"] = session_id;
    auto sent = post_with_token(env, base_url, path, *token, body);
    if (!sent) return wrap_error(failure, sent.message());
    if (sent->status < 200 || sent->status > 299) {
        return make_error(std::string(failure) + " (HTTP " + std::to_string(sent->status) + ")");
    }
    return ok_status();
}

}  // namespace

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
    auto sent = post_with_token(env, base_url, "/api/analyze/start", *token, body);
    if (!sent) return wrap_error(kStartFailed, sent.message());
    const HttpReply& reply = sent.value();
    if (reply.status >= 200 && reply.status <= 299) {
        if (reply.body_error) return wrap_error("レスポンスの解析に失敗しました", *reply.body_error);
        auto session_id = decode_start_reply(reply.body);
        if (!session_id) return wrap_error("レスポンスの解析に失敗しました", kDecodeErrorText);
        return AnalysisSessionInfo{*session_id, base_url};
    }
    auto refusal = reply.body_error ? std::nullopt : decode_api_error(reply.body);
    if (!refusal) {
        return make_error(std::string(kStartFailed) + " (HTTP " + status_with_reason(reply.status) + ")");
    }
    return wrap_error(kStartFailed, refusal->code);
}

Status finish_analysis_session(const SessionEnvironment& env, const std::string& session_id) {
    return close_session(env, "/api/analyze/finish", kFinishFailed, session_id);
}

Status refund_analysis_session(const SessionEnvironment& env, const std::string& session_id) {
    return close_session(env, "/api/analyze/refund", kRefundFailed, session_id);
}

}  // namespace qv::account
