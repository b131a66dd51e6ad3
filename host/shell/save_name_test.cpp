/*
 * Checks save_dialog_name against a table of names: plain, with slashes, with control characters,
 * and empty.
 */
#include "shell/save_name.h"

#include <gtest/gtest.h>

namespace qv::shell {
namespace {

TEST(SaveDialogName, IsOneNameNeverAFolder) {
    struct Case {
        std::string proposed;
        std::string expected;
    };
    // The explicit length 11 keeps the embedded NUL and what follows it; a plain literal would
    // stop at "a".
    const Case cases[] = {
        {"手順書.pdf", "手順書.pdf"},
        {"Q1/Q2 report.pdf", "Q1_Q2 report.pdf"},
        {"/home/u/.ssh/authorized_keys.qvproj", "_home_u_.ssh_authorized_keys.qvproj"},
        {std::string("a\0b\nc\x7f.docx", 11), "a_b_c_.docx"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_dialog_name(c.proposed), c.expected) << c.proposed;
    }
}

}  // namespace
}  // namespace qv::shell
