/*
 * Tests the base64 functions in both directions and the decoder's exact error texts. Known pairs
 * fix the encoding, a long round trip covers the byte values, and a table of faulty inputs fixes
 * which fault is named and at which offset.
 */
#include "media/base64.h"

#include <gtest/gtest.h>

namespace {

using qv::media::base64_decode;
using qv::media::base64_encode;

TEST(Base64, EncodesWithPadding) {
    // Covers each remainder of three, the empty string, and bytes above 0x7F; "\xff\xfe" also
    // reaches '/', the last symbol of the alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
        {std::string("\x89PNG\r\n\x1a\n", 8), "iVBORw0KGgo="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.message();
        EXPECT_EQ(*decoded, bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string bytes;
    // Since 7 and 256 share no factor, every run of 256 steps meets each byte value once. The 769
    // bytes leave one over, so the text ends in two pads.
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes += static_cast<char>(i * 7 % 256);
    auto decoded = base64_decode(base64_encode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
}

TEST(Base64, RefusesNonCanonicalText) {
    // The number after "symbol" is the byte in decimal: 10 is a line feed, 61 the pad. A line feed
    // is named wherever it stands, at the end or in the middle, before any complaint about length.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9v\nZm9v", "Invalid symbol 10, offset 4."},
        {"Zm 9", "Invalid symbol 32, offset 2."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
        {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"=Zm9", "Invalid symbol 61, offset 0."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"Zm9vZ", "Invalid input length: 5"},
        {"Z", "Invalid input length: 1"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.message(), message) << text;
    }
}

}  // namespace
