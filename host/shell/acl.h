// The page's allow-list for facility commands ("plugin:<facility>|<command>").
#pragma once

#include <optional>
#include <string>

#include "config/app_config.h"

namespace qv::shell {

struct CallOrigin {
    std::string window_label;  // the window whose page made the call
    bool local_page = false;   // the call came from the embedded page's origin
};

// nullopt when the call is allowed, else the rejection text.
std::optional<std::string> acl_rejection(const config::PagePermissions& permissions,
                                         const std::string& command, const CallOrigin& origin);

}  // namespace qv::shell
