// The account client's one error type. Its text is what the sign-in
// commands hand to the page, so each builder below produces the full
// user-facing message.
#pragma once

#include <string>

#include "common/result.h"

namespace qv::account {

// The web API could not be reached, or a success reply was not the record
// that was asked for. The detail is the HTTP layer's text.
inline Error network_error(const std::string& detail) { return make_error("ネットワークエラー: " + detail); }

// A statement on the session database failed; the detail is SQLite's text.
inline Error database_error(const std::string& detail) { return make_error("データベースエラー: " + detail); }

// The credential store failed; the detail names the operation and carries
// the store's text.
inline Error keychain_error(const std::string& detail) { return make_error("Keychain エラー: " + detail); }

// The web API refused, or the account state is unusable.
inline Error auth_error(const std::string& detail) { return make_error("認証エラー: " + detail); }

// The web API said the session token is invalid or has expired.
inline Error expired_error() { return make_error("認証期限切れ"); }

}  // namespace qv::account
