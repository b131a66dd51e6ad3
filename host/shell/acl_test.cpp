/*
 * Runs acl_rejection on the permissions that build_page_permissions really returns, so a change to
 * that list can fail these cases as well as a change to the check itself.
 */
#include "shell/acl.h"

#include <gtest/gtest.h>

using qv::shell::acl_rejection;
using qv::shell::CallOrigin;

TEST(Acl, AllowsListedCommandsOnlyForTheMainWindowsLocalPage) {
    const auto permissions = qv::config::build_page_permissions();
    struct Case {
        const char* command;
        CallOrigin origin;
        bool allowed;
    };
    // The refused rows cover commands not on the list, then a listed command with one thing wrong:
    // another window, a page that is not local, a capital letter or a trailing space. Names must
    // match exactly, without trimming or case folding.
    const Case cases[] = {
        {"plugin:dialog|open", {"main", true}, true},
        {"plugin:http|fetch", {"main", true}, true},
        {"plugin:process|restart", {"main", true}, true},
        {"plugin:updater|download_and_install", {"main", true}, true},
        {"plugin:process|exit", {"main", true}, false},
        {"plugin:shell|execute", {"main", true}, false},
        {"plugin:dialog|open", {"second", true}, false},
        {"plugin:dialog|open", {"main", false}, false},
        {"plugin:Dialog|open", {"main", true}, false},
        {"plugin:dialog|open ", {"main", true}, false},
    };
    for (const Case& c : cases) {
        auto rejection = acl_rejection(permissions, c.command, c.origin);
        EXPECT_EQ(!rejection.has_value(), c.allowed) << c.command << " from " << c.origin.window_label;
        if (rejection) {
            EXPECT_EQ(*rejection, std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}
