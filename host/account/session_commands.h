// The AI service session of an analysis: open it for a number of minutes,
// close it after a finished analysis, cancel it after a failed one. The
// commands keep no state; each call resolves the base URL, reads the token
// and sends one request with it as the bearer credential.
#pragma once

#include <cstdint>
#include <functional>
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

// What the commands read on every call.
struct SessionEnvironment {
    TokenStore& tokens;
    std::function<std::string()> base_url = resolve_api_base_url;
    RequestLimits limits = {};
};

inline constexpr const char* kNotSignedInText = "未認証です。ログインしてください。";

// The stored token, "未認証です。ログインしてください。" without one, or
// "JWT の取得に失敗しました: " and the credential store's error.
Result<std::string> load_api_token(TokenStore& tokens);

// Fails at once for minutes below 1, before the token is read.
Result<AnalysisSessionInfo> start_analysis_session(const SessionEnvironment& env, std::int64_t minutes);
Status finish_analysis_session(const SessionEnvironment& env, const std::string& session_id);
// Cancels the session.
Status refund_analysis_session(const SessionEnvironment& env, const std::string& session_id);

}  // namespace qv::account
