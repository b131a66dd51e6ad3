/*
 * Runs one table of byte strings through all four UTF-8 functions, so that the offset, the yes or
 * no, the message and the replaced text are checked against each other for the same input.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Text, FindsTheFirstIllFormedSequenceAndReplacesEachSubpartOnce) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> first_invalid;
        std::string lossy;
    };
    // "a\xFF" and "b" are separate literals because a hex escape takes in every hex digit that
    // follows. The surrogate ED A0 80 expects three replacements: A0 cannot follow ED, so ED fails
    // alone, and A0 and 80 cannot start a sequence.
    const Case cases[] = {
        {"", std::nullopt, ""},
        {"plain", std::nullopt, "plain"},
        {"{\"projects\":[]}", std::nullopt, "{\"projects\":[]}"},
        {"日本語", std::nullopt, "日本語"},
        {"\xE8\xAA\x8D\xE8\xA8\xBC", std::nullopt, "\xE8\xAA\x8D\xE8\xA8\xBC"},  // 認証
        {"ab\xff", 2, "ab" + kReplacement},
        {"a\xFF" "b", 1, "a" + kReplacement + "b"},
        {"\xe6\x97", 0, kReplacement},                                // cut short at the end
        {"\xE8\xAA" "x", 0, kReplacement + "x"},                       // cut short inside
        {"\xc0\xafx", 0, kReplacement + kReplacement + "x"},           // overlong
        {"\xC0\xAF", 0, kReplacement + kReplacement},                  // overlong
        {"\xed\xa0\x80", 0, kReplacement + kReplacement + kReplacement},  // a surrogate
        {"\xF4\x90\x80\x80", 0, kReplacement + kReplacement + kReplacement + kReplacement},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_invalid) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), !c.first_invalid) << c.bytes;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
        const std::optional<std::string> error = utf8_error(c.bytes);
        // The expected message is built from the table's offset, so "ab\xff" must report offset 2.
        if (c.first_invalid) {
            EXPECT_EQ(error, "invalid UTF-8 at byte offset " + std::to_string(*c.first_invalid)) << c.bytes;
        } else {
            EXPECT_EQ(error, std::nullopt) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace qv
