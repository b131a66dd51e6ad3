#pragma once

#include <string>

namespace qv {

// A random UUID (version 4), lower case and hyphenated.
std::string new_uuid_v4();

}  // namespace qv
