/*
 * Picks the web API address at run time, falling back to a compile-time macro; a build without
 * that macro stops at the #error.
 */
#include "account/api_base_url.h"

#include <cstdlib>

#include "common/utf8_text.h"

#ifndef QV_API_BASE_URL
#error "QV_API_BASE_URL must be defined by the build"
#endif

namespace qv::account {

std::string builtin_api_base_url() { return QV_API_BASE_URL; }

std::string resolve_api_base_url() {
    const char* value = std::getenv(kApiUrlVariable);
    if (value && is_valid_utf8(value)) return value;
    return builtin_api_base_url();
}

}  // namespace qv::account
