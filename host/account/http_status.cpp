/*
 * Joins the decimal code with the phrase from http_reason_phrase, where an empty phrase means the
 * code has none.
 */
#include "account/http_status.h"

#include "common/http_reason.h"

namespace qv::account {

std::string status_with_reason(long status) {
    const std::string_view phrase = http_reason_phrase(status);
    return std::to_string(status) + " " + (phrase.empty() ? "<unknown status code>" : std::string(phrase));
}

}  // namespace qv::account
