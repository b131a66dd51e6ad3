/*
 * Checks that utf8_error gives the offset of the first bad byte sequence and that lossy_utf8 puts
 * U+FFFD in place of each one, over one shared table.
 */
#include "projects/utf8_text.h"

#include <gtest/gtest.h>

namespace qv::projects {
namespace {

TEST(Utf8Text, FindsTheFirstIllFormedSequenceAndReplacesEach) {
    struct Case {
        std::string bytes;
        std::optional<std::string> error;
        std::string lossy;
    };
    // A cut but well-begun sequence becomes one U+FFFD; bytes that cannot begin or continue one
    // are replaced singly, so the surrogate gives three.
    const Case cases[] = {
        {"", std::nullopt, ""},
        {"{\"projects\":[]}", std::nullopt, "{\"projects\":[]}"},
        {"日本語", std::nullopt, "日本語"},
        {"ab\xff", "invalid UTF-8 at byte offset 2", "ab\xEF\xBF\xBD"},
        {"\xe6\x97", "invalid UTF-8 at byte offset 0", "\xEF\xBF\xBD"},  // cut short
        {"\xc0\xafx", "invalid UTF-8 at byte offset 0", "\xEF\xBF\xBD\xEF\xBF\xBDx"},  // overlong
        {"\xed\xa0\x80", "invalid UTF-8 at byte offset 0",  // a surrogate
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
        EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
    }
}

}  // namespace
}  // namespace qv::projects
