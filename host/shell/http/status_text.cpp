/*
 * Returns the shared lookup's reason phrase as a string of its own.
 */
#include "shell/http/status_text.h"

#include "common/http_reason.h"

namespace qv::shell {

std::string status_text(long status) { return std::string(http_reason_phrase(status)); }

}  // namespace qv::shell
