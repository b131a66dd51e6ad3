#include "media/image_id.h"

#include <gtest/gtest.h>

namespace {

struct IdCase {
    const char* id;
    bool valid;
};

TEST(ImageId, CharacterRule) {
    const IdCase cases[] = {
        {"img_0001", true},
        {"img_0001_c9", true},
        {"session_1734300000000", true},
        {"A-z_09", true},
        {"", true},
        {"スクリーン画像１２", true},   // kana, ideographs, full-width digits
        {"Ünïcødé", true},
        {"Ⅻ", true},                  // letter number (Nl)
        {"²", true},                   // other number (No)
        {"a.b", false},
        {"a b", false},
        {"a/b", false},
        {"a\\b", false},
        {"..", false},
        {"c:", false},
        {"a+b", false},
        {"a\tb", false},
        {"😀", false},                 // symbol, neither letter nor number
        {"・", false},                 // punctuation above U+007F
        {"a\xFF", false},              // not UTF-8
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(qv::media::is_valid_image_id(c.id), c.valid) << c.id;
    }
}

TEST(ImageId, MessageNamesTheId) {
    EXPECT_EQ(qv::media::invalid_image_id_message("a.b"), "不正な image_id です: a.b");
}

}  // namespace
