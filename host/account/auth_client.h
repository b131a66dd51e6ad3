// The sign-in side of the web API: send-code and verify-code, and the one
// rule that turns any reply into a record or an account error.
#pragma once

#include <string>

#include "account/api_records.h"
#include "account/http_client.h"
#include "common/result.h"

namespace qv::account {

// Cheap to copy: a command works on its own copy, so the account lock is
// free while the request is on the network.
struct AuthClient {
    std::string base_url;  // trimmed of white space, then of every trailing "/"
    RequestLimits limits;
};

// Never fails: an unusable base URL makes each request fail when sent.
AuthClient make_auth_client(const std::string& base_url, RequestLimits limits = {});

// White space (Unicode's, the ideographic space included) removed from both
// ends, then "/" removed from the end until none is left.
std::string trim_base_url(const std::string& base_url);

// Asks the web API to e-mail a one-time sign-in code to the address.
Result<SendCodeResponse> send_code(const AuthClient& client, const std::string& email);

// Hands the e-mailed code back; a success carries the session token.
Result<VerifyCodeResponse> verify_code(const AuthClient& client, const std::string& email, const std::string& code);

}  // namespace qv::account
