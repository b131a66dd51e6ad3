/*
 * Checks the project id rule against a table of accepted and refused texts, among them path
 * separators, a NUL and a broken UTF-8 byte.
 */
#include "projects/id_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::projects {
namespace {

TEST(ProjectId, LettersDigitsAndHyphensOfAnyScriptPass) {
    struct Case {
        std::string id;
        bool valid;
    };
    // The NUL case gives its length, 3; without it the string would stop at "a" and pass.
    const Case cases[] = {
        {"", true},
        {"1f0e-4c2a", true},
        {"9b2c0d4e-1a2b-4c3d-8e9f-0a1b2c3d4e5f", true},
        {"プロジェクト1", true},
        {"Ⅻ½", true},
        {"a_b", false},
        {"a.b", false},
        {"../x", false},
        {"a b", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:x", false},
        {std::string("a\0b", 3), false},
        {"\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_project_id(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace qv::projects
