/*
 * Turns reply bodies into records, and records into JSON. A decoder parses the body, insists on an
 * object at the top, looks up the members it needs and returns nullopt at the first check that
 * fails, so callers get a whole record or none. In the other direction, nlohmann finds the to_json
 * overloads by argument-dependent lookup when a record is converted to ordered_json, which keeps
 * members in the order they were added.
 */
#include "account/api_records.h"

#include "account/strict_json.h"

namespace qv::account {

std::optional<SendCodeResponse> decode_send_code_response(std::string_view body) {
    auto json = parse_strict_json(body);
    if (!json || !json->is_object()) return std::nullopt;
    auto message = string_member(*json, "message");
    auto expires_in = json->find("expires_in");
    // Only a whole, non-negative JSON number: 600.0, -1 and "600" are refused.
    if (!message || expires_in == json->end() || !expires_in->is_number_unsigned()) return std::nullopt;
    // The unsigned check above guarantees that this conversion neither wraps a negative number nor
    // cuts off a fraction.
    return SendCodeResponse{*message, expires_in->get<std::uint64_t>()};
}

std::optional<VerifyCodeResponse> decode_verify_code_response(std::string_view body) {
    auto json = parse_strict_json(body);
    if (!json || !json->is_object()) return std::nullopt;
    auto token = string_member(*json, "token");
    auto user = json->find("user");
    if (!token || user == json->end() || !user->is_object()) return std::nullopt;
    auto id = string_member(*user, "id");
    auto email = string_member(*user, "email");
    if (!id || !email) return std::nullopt;
    return VerifyCodeResponse{*token, UserInfo{*id, *email}};
}

std::optional<ApiErrorDetail> decode_api_error(std::string_view body) {
    auto json = parse_strict_json(body);
    if (!json || !json->is_object()) return std::nullopt;
    auto error = json->find("error");
    if (error == json->end() || !error->is_object()) return std::nullopt;
    auto code = string_member(*error, "code");
    auto message = string_member(*error, "message");
    if (!code || !message) return std::nullopt;
    return ApiErrorDetail{*code, *message};
}

void to_json(nlohmann::ordered_json& j, const SendCodeResponse& r) {
    j = nlohmann::ordered_json{{"message", r.message}, {"expires_in", r.expires_in}};
}

void to_json(nlohmann::ordered_json& j, const UserInfo& r) {
    j = nlohmann::ordered_json{{"id", r.id}, {"email", r.email}};
}

void to_json(nlohmann::ordered_json& j, const VerifyCodeResponse& r) {
    j = nlohmann::ordered_json::object();
    j["token"] = r.token;
    // Converted through the UserInfo overload, so the user's id and email nest as an object under
    // "user".
    j["user"] = r.user;
}

}  // namespace qv::account
