/*
 * Pins the depth count with short texts against a limit of 4, and the error message with one huge
 * text against the default limit.
 */
#include "common/json_depth.h"

#include <gtest/gtest.h>

namespace {

std::string nested(std::size_t levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonDepth, CountsOnlyTheBracketsOutsideStrings) {
    struct Case {
        const char* what;
        std::string text;
        bool refused;
    };
    // The two accepted rows with a string have three real levels, so two brackets wrongly counted
    // inside the string would already pass the limit of 4.
    const Case cases[] = {
        {"a scalar", "42", false},
        {"exactly at the limit", nested(4), false},
        {"one level over", nested(5), true},
        {"objects count like arrays", R"({"a":{"b":{"c":{"d":{}}}}})", true},
        {"siblings do not add up", "[[[[]]],[[[]]],[[[]]]]", false},
        {"brackets inside a string", nested(3, R"("[[[[[[{{{{")"), false},
        {"an escaped quote keeps the string open", nested(3, R"("\"[[[[[[")"), false},
        {"an escaped backslash ends before the quote", nested(3, R"("\\")") + "[[[[[]]]]]", true},
        {"stray closers never go below zero", "]]]]]]" + nested(4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qv::json_depth_error(c.text, 4).has_value(), c.refused);
    }
}

TEST(JsonDepth, NamesTheLimitAndWhereItWasPassed) {
    // The 513th bracket, at byte 512, passes the limit, so the scan ends there however long the
    // rest is.
    const std::string deep = nested(40u << 20);  // 80 MB of arrays
    EXPECT_EQ(qv::json_depth_error(deep).value_or(""),
              "the JSON text nests deeper than 512 levels (at byte 512)");
    EXPECT_FALSE(qv::json_depth_error(nested(qv::kMaxJsonDepth)));
}

}  // namespace
