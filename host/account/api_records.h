// The records of the web API's sign-in replies, decoded from reply bodies
// and written again as the sign-in commands' results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::account {

struct SendCodeResponse {
    std::string message;
    std::uint64_t expires_in = 0;  // seconds until the e-mailed code expires
};

struct UserInfo {
    std::string id;
    std::string email;  // as the web API spells it
};

struct VerifyCodeResponse {
    std::string token;
    UserInfo user;
};

// The "error" object of a refusal body {"error": {"code", "message"}}.
struct ApiErrorDetail {
    std::string code;
    std::string message;
};

// Each gives none unless the body is exactly that record: every required
// member present, not null and of its JSON type, no member named twice.
// Members the record does not name are skipped.
std::optional<SendCodeResponse> decode_send_code_response(std::string_view body);
std::optional<VerifyCodeResponse> decode_verify_code_response(std::string_view body);
std::optional<ApiErrorDetail> decode_api_error(std::string_view body);

// The codes with which the web API refuses the session token itself.
inline bool is_token_refusal(std::string_view code) { return code == "TOKEN_INVALID" || code == "TOKEN_EXPIRED"; }

void to_json(nlohmann::ordered_json& j, const SendCodeResponse& r);
void to_json(nlohmann::ordered_json& j, const UserInfo& r);
void to_json(nlohmann::ordered_json& j, const VerifyCodeResponse& r);

}  // namespace qv::account
