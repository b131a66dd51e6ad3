/*
 * Checks that body bytes become UTF-8 by the charset named in the content type, and that
 * undecodable bytes turn into a replacement character.
 */
#include "account/text_encoding.h"

#include <gtest/gtest.h>

namespace qv::account {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(DecodeBodyText, FollowsTheCharsetOfTheContentType) {
    struct Case {
        std::string body;
        std::string content_type;
        std::string expected;
    };
    // A lone 0xE9 is é in ISO-8859-1 but an unfinished sequence in UTF-8. A final 0x82 is a
    // Shift_JIS lead byte without its partner.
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
