/*
 * Produces random UUIDs as text through libuuid.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace qv {

std::string new_uuid_v4() {
    uuid_t id;
    uuid_generate_random(id);
    // Holds 36 characters and the terminating null.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace qv
