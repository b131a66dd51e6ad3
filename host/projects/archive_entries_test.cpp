/*
 * Runs image_file_name over a table of entry names and compares the file name it gives, or its
 * refusal. No archive is needed, as the rule looks at the name alone.
 */
#include "projects/archive_entries.h"

#include <gtest/gtest.h>

namespace qv::projects {
namespace {

TEST(ImageFileName, FlattensImagesAndRefusesNamesThatCouldLeaveTheFolder) {
    struct Case {
        std::string entry_name;
        std::optional<std::string> file;
    };
    // Folders below "images/" are dropped from the result, so entries in different folders can
    // give the same file name. Prefix and suffix are matched by case, "%5C" is refused for its "%"
    // without being decoded, letters such as 画像 pass, and an empty id (".png") is accepted.
    const Case cases[] = {
        {"images/main/img_0001.png", "img_0001.png"},
        {"images/candidates/img_0001_c2.png", "img_0001_c2.png"},
        {"images/x.png", "x.png"},
        {"images/sub/deeper/y.png", "y.png"},
        {"images/main/.png", ".png"},
        {"images/main/画像.png", "画像.png"},
        {"other/z.png", std::nullopt},
        {"images/z.jpg", std::nullopt},
        {"images/z.PNG", std::nullopt},
        {"Images/z.png", std::nullopt},
        {"/images/z.png", std::nullopt},
        {"images/a..b.png", std::nullopt},
        {"images/../../evil.png", std::nullopt},
        {"images/..\\evil.png", std::nullopt},
        {"images/C:\\evil.png", std::nullopt},
        {"images/C:evil.png", std::nullopt},
        {"images/a\\b.png", std::nullopt},
        {"images/main/img 0005.png", std::nullopt},
        {"images/main/img_0005.v2.png", std::nullopt},
        {"images/main/img;0005.png", std::nullopt},
        {"images/main/img%5C0005.png", std::nullopt},
        {"images/main/img_0005\xc2\xa0.png", std::nullopt},  // a no-break space
        {"images/main/img_\xff.png", std::nullopt},           // no UTF-8
        {"images/main/img-0005_c1.png", "img-0005_c1.png"},
        {"images/main/", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_file_name(c.entry_name), c.file) << c.entry_name;
    }
}

}  // namespace
}  // namespace qv::projects
