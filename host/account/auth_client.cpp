/*
 * Sends the two sign-in requests and folds whatever comes back into a record or an account error.
 * send_code and verify_code build a JSON body, post_json joins the path to the client's base URL
 * and sends it, and handle_response sorts the outcome with the decoder it is handed. The paths
 * begin with "/", so they rely on the base URL having lost its trailing slashes in
 * make_auth_client.
 */
#include "account/auth_client.h"

#include <array>
#include <optional>

#include "account/auth_error.h"
#include "account/http_status.h"
#include "account/text_encoding.h"

namespace qv::account {
namespace {

// The characters with Unicode's White_Space property, in UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

// Repeats passes over the table until one removes nothing, because a character taken off can
// uncover one listed earlier. For "\n\tx" the first pass tries the tab before the newline and
// leaves "\tx"; the second removes the tab.
std::string_view trim_white_space(std::string_view text) {
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (auto space : kWhiteSpace) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// An indent of -1 keeps the text on one line. The replace handler turns invalid UTF-8 into U+FFFD,
// where the default handler would make dump throw.
std::string compact(const nlohmann::ordered_json& body) {
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A send failure or an undecodable success: the HTTP layer's text.
// A refusal: the web API's own error record, when it sent one.
template <class Record>
Result<Record> handle_response(Result<HttpReply> sent, std::optional<Record> (*decode)(std::string_view)) {
    if (!sent) return network_error(sent.message());
    const HttpReply& reply = sent.value();
    if (reply.status >= 200 && reply.status <= 299) {
        // A success whose body broke off is reported as a transport failure and never reaches the
        // decoder.
        if (reply.body_error) return network_error(*reply.body_error);
        auto record = decode(reply.body);
        if (!record) return network_error(kDecodeErrorText);
        return std::move(*record);
    }
    // A refusal whose body broke off is treated as having no text, so the status line alone is
    // reported.
    const std::string text = reply.body_error ? std::string() : decode_body_text(reply.body, reply.content_type);
    auto refusal = decode_api_error(text);
    if (!refusal) return auth_error("API error " + status_with_reason(reply.status) + ": " + text);
    if (is_token_refusal(refusal->code)) return expired_error();
    return auth_error(refusal->message);
}

Result<HttpReply> post_json(const AuthClient& client, const std::string& path, const nlohmann::ordered_json& body) {
    HttpRequest request;
    request.url = client.base_url + path;
    request.headers = {"content-type: application/json"};
    request.body = compact(body);
    return send_request(request, client.limits).reply;
}

}  // namespace

std::string trim_base_url(const std::string& base_url) {
    std::string_view text = trim_white_space(base_url);
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

AuthClient make_auth_client(const std::string& base_url, RequestLimits limits) {
    return AuthClient{trim_base_url(base_url), limits};
}

Result<SendCodeResponse> send_code(const AuthClient& client, const std::string& email) {
    nlohmann::ordered_json body;
    body["email"] = email;
    return handle_response(post_json(client, "/api/auth/send-code", body), &decode_send_code_response);
}

Result<VerifyCodeResponse> verify_code(const AuthClient& client, const std::string& email, const std::string& code) {
    nlohmann::ordered_json body;
    // ordered_json writes members in insertion order, so the code goes out before the email.
    body["code"] = code;
    body["email"] = email;
    return handle_response(post_json(client, "/api/auth/verify-code", body), &decode_verify_code_response);
}

}  // namespace qv::account
