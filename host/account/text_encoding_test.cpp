#include "account/text_encoding.h"

#include <gtest/gtest.h>

namespace qv::account {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, ReplacesEachIllFormedSubpartOnce) {
    struct Case {
        std::string bytes;
        std::string expected;
        bool valid;
    };
    const Case cases[] = {
        {"plain", "plain", true},
        {"\xE8\xAA\x8D\xE8\xA8\xBC", "\xE8\xAA\x8D\xE8\xA8\xBC", true},    // 認証
        {"a\xFF" "b", "a" + kReplacement + "b", false},
        {"\xE8\xAA", kReplacement, false},                                 // cut short at the end
        {"\xE8\xAA" "x", kReplacement + "x", false},                        // cut short inside
        {"\xC0\xAF", kReplacement + kReplacement, false},                   // overlong
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement, false},  // surrogate
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement, false},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), c.expected) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    }
}

TEST(DecodeBodyText, FollowsTheCharsetOfTheContentType) {
    struct Case {
        std::string body;
        std::string content_type;
        std::string expected;
    };
    const Case cases[] = {
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=\"latin1\"", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain", "caf" + kReplacement},
        {"caf\xE9", "", "caf" + kReplacement},
        {"caf\xE9", "text/plain; charset=no-such-charset", "caf" + kReplacement},
        {"\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},  // あ
        {"a\x82", "text/plain; charset=Shift_JIS", "a" + kReplacement},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.expected) << c.content_type;
}

}  // namespace
}  // namespace qv::account
