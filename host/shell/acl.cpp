/*
 * Lets a page command through only when it is listed, comes from the local page and names the
 * permitted window; a refusal reads the same whichever test failed.
 */
#include "shell/acl.h"

#include <algorithm>

namespace qv::shell {

std::optional<std::string> acl_rejection(const config::PagePermissions& permissions,
                                         const std::string& command, const CallOrigin& origin) {
    const bool listed = std::find(permissions.allowed.begin(), permissions.allowed.end(), command) !=
                        permissions.allowed.end();
    if (listed && origin.local_page && origin.window_label == permissions.window_label) {
        return std::nullopt;
    }
    return "Command " + command + " not allowed by ACL";
}

}  // namespace qv::shell
