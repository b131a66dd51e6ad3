// The page keeps a manual's texts whatever their length, so the host's
// stores must too: a title and a goal of millions of characters, Japanese
// included, come back byte for byte from every one of them.
#include <gtest/gtest.h>

#include "projects/project_commands.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;

// `units` UTF-16 units as the page counts them: three-byte kana and kanji,
// four-byte emoji (two units each) and ASCII.
std::string long_text(std::size_t units) {
    const std::string piece = "手順の説明😀 text ";  // 12 units
    std::string text;
    for (std::size_t n = 0; n + 12 <= units; n += 12) text += piece;
    return text;
}

TEST(LongTextTest, EveryStoreKeepsTextsOfMillionsOfCharacters) {
    ScratchFolder scratch;
    const AppHandle app = testing::app_in(scratch);
    const std::string text = long_text(2'000'000);
    const std::string project_json = R"({"meta":{"title":")" + text + R"("},"chapters":[{"chapter_title":")" + text +
                                     R"(","steps":[{"goal":")" + text + R"(","actions":[")" + text + R"("]}]}]})";

    ASSERT_TRUE(save_project(app, "p1", project_json, "{}", {}).ok());
    Result<LoadProjectResult> loaded = load_project(app, "p1");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_TRUE(loaded->project_json == project_json) << "the project document";

    const std::string exported = (scratch / "exported.qvproj").string();
    ASSERT_TRUE(export_project(app, "p1", exported).ok());
    Result<ImportProjectResult> imported = import_project(app, exported);
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_TRUE(imported->title == text) << "the imported title";
    Result<LoadProjectResult> reopened = load_project(app, imported->project_id);
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    EXPECT_TRUE(reopened->project_json == project_json) << "the imported document";

    const std::string autosave = R"({"project_data":)" + project_json + "}";
    ASSERT_TRUE(save_autosave(app, autosave).ok());
    Result<StoredText> restored = load_autosave(app);
    ASSERT_TRUE(restored.ok() && restored->text.has_value()) << restored.message();
    EXPECT_TRUE(*restored->text == autosave) << "the autosave";

    // Every saved project listed, as the page lists them.
    const auto entry = [&](const std::string& id) {
        return R"({"id":")" + id + R"(","title":")" + text +
               R"(","video_filename":"","chapter_count":1,"step_count":1,"created_at":"t","updated_at":"t"})";
    };
    const std::string index = R"({"projects":[)" + entry("p1") + "," + entry(imported->project_id) + "]}";
    ASSERT_TRUE(save_project_index(app, index).ok());
    Result<StoredText> listed = load_project_index(app);
    ASSERT_TRUE(listed.ok() && listed->text.has_value()) << listed.message();
    EXPECT_TRUE(*listed->text == index) << "the index";
}

}  // namespace
}  // namespace qv::projects
