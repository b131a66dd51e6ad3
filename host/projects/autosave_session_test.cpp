/*
 * Runs settle_autosave_media against an autosave written into a scratch folder, then compares the
 * returned session set and what is left on disk. The first test varies the text, the second the
 * screenshots folder it names, and the third has real pictures move between two media roots. The
 * media root does not hang on the AppHandle: keep_media_of_data_folder switches it for later
 * ensure_media_root calls, so a test that sets it has to put it back to the empty name before it
 * ends.
 */
#include "projects/autosave_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/session_folder.h"
#include "projects/project_paths.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// A session counts only as a string under `app_state` in a complete JSON object. The cut-off row
// holds the whole id before its text ends, and still yields nothing.
TEST(AutosaveSession, TheSessionAnAutosaveNamesAndNothingFromAnyOtherText) {
    testing::ScratchFolder scratch;
    const AppHandle app = testing::app_in(scratch);
    // With 2000 opening brackets and no closing one, this is not valid JSON at whatever depth a
    // reader gives up.
    const std::string damaged = std::string(2000, '[');
    const struct {
        const char* name;
        std::optional<std::string> text;  // none: no autosave
        std::set<std::string> sessions;
    } cases[] = {
        {"no autosave", std::nullopt, {}},
        {"the page's autosave", R"({"project_data":{},"app_state":{"session_id":"session_17","screenshot_dir":"x"}})",
         {"session_17"}},
        {"a null session", R"({"app_state":{"session_id":null}})", {}},
        {"a number", R"({"app_state":{"session_id":17}})", {}},
        {"no app state", R"({"project_data":{}})", {}},
        {"no object", R"(["session_17"])", {}},
        {"cut off", R"({"app_state":{"session_id":"session_17")", {}},
        {"nested too deeply", damaged, {}},
    };
    const std::filesystem::path path = autosave_path(app).value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps a row from seeing the file of the row before; removing a missing file is no error,
        // so the first round passes too.
        std::filesystem::remove(path);
        if (c.text) testing::write_file(path, *c.text);
        EXPECT_EQ(settle_autosave_media(app), c.sessions);
        // Read, never set aside or changed: the page reads it next.
        if (c.text) EXPECT_EQ(testing::read_file(path), *c.text);
    }
}

// An autosave whose pictures an earlier build kept elsewhere names them
// where they are now; whatever else it names, and the rest of it, stay.
TEST(AutosaveSession, AnAutosaveOfAnotherRootNamesItsSessionsFolderInTheMediaRootNow) {
    testing::ScratchFolder scratch;
    const AppHandle app = testing::app_in(scratch);
    // Has to come before ensure_media_root: `root`, `own` and the rows built from them must belong
    // to this data folder.
    media::keep_media_of_data_folder("folder_0123456789abcdef");
    const fs::path root = media::ensure_media_root().value();
    const std::string own = (root / "session_17" / "screenshots").string();
    const struct {
        const char* name;
        // A JSON value rather than a string, so that a row can also put null or a number in the
        // field; dump() below adds the quotes where they are needed.
        ordered_json folder;
        // False also for `own`: that path does name the session's folder, but the file is written
        // only when the path differs.
        bool renamed;
    } cases[] = {
        {"the earlier build's temporary folder", "/tmp/quorvalent-1000/Quorvalent/session_17/screenshots", true},
        {"the folder all data folders shared",
         (root.parent_path().parent_path() / "Quorvalent" / "session_17" / "screenshots").string(), true},
        {"a state folder moved since", "/home/old/.local/state/quorvalent/media/Quorvalent/session_17/screenshots",
         true},
        {"its folder in the media root", own, false},
        {"another session's folder", "/tmp/quorvalent-1000/Quorvalent/session_18/screenshots", false},
        {"a folder of the user's", "/home/user/Pictures", false},
        {"a relative folder", "Quorvalent/session_17/screenshots", false},
        {"a folder with a step back", "/tmp/../Quorvalent/session_17/screenshots/../screenshots", false},
        {"a trailing slash", "/tmp/quorvalent-1000/Quorvalent/session_17/screenshots/", false},
        {"no folder", nullptr, false},
        {"a number", 17, false},
    };
    const fs::path path = autosave_path(app).value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A title with half a character pair, as the page's JSON.stringify
        // writes it, and members in the page's order.
        const std::string text =
            R"({"project_data":{"meta":{"title":"Setup \ud83d and \ud83d\ude00"},"chapters":[{"steps":[{"image_id":"img_1"}]}]},)"
            R"("app_state":{"current_project_id":null,"session_id":"session_17","screenshot_dir":)" +
            c.folder.dump() + R"(,"trim_end_sec":12.5}})";
        testing::write_file(path, text);
        // The session is kept in every row, since the clean-up depends on the id alone and not on
        // whether the folder was renamed.
        EXPECT_EQ(settle_autosave_media(app), std::set<std::string>{"session_17"});
        if (!c.renamed) {
            EXPECT_EQ(testing::read_file(path), text);
            continue;
        }
        ordered_json expected = ordered_json::parse(R"({"project_data":{"meta":{"title":"Setup \ufffd and \ud83d\ude00"},)"
                                                    R"("chapters":[{"steps":[{"image_id":"img_1"}]}]},)"
                                                    R"("app_state":{"current_project_id":null,"session_id":"session_17",)"
                                                    R"("screenshot_dir":null,"trim_end_sec":12.5}})");
        // Assigning to the existing null member keeps its place between `session_id` and
        // `trim_end_sec`, so comparing the dumps checks member order as well.
        expected["app_state"]["screenshot_dir"] = own;
        EXPECT_EQ(testing::read_file(path), expected.dump());
    }
    // Reached even after a failed comparison, as EXPECT macros do not leave the test.
    media::keep_media_of_data_folder("");
}

// The pictures move in from the folder every data folder shared before;
// another data folder's session there stays for its own start.
TEST(AutosaveSession, TheSessionComesInFromTheSharedFolderAndNoOtherDoes) {
    testing::ScratchFolder scratch;
    const AppHandle app = testing::app_in(scratch);
    // Taken before a data folder is set, so this is the shared root; the same call after the
    // switch gives `own`.
    const fs::path shared = media::ensure_media_root().value();
    for (const char* id : {"session_17", "session_18"}) {
        fs::create_directories(shared / id / "screenshots");
        // The id follows the signature, so the content shows which session a moved picture came
        // from.
        testing::write_file(shared / id / "screenshots" / "img_1.png", std::string(testing::kPngSignature) + id);
    }
    media::keep_media_of_data_folder("folder_0123456789abcdef");
    const fs::path own = media::ensure_media_root().value();
    const std::string earlier = (shared / "session_17" / "screenshots").string();
    // The path goes into the JSON unescaped, which works only while it holds no quote or
    // backslash.
    testing::write_file(autosave_path(app).value(),
                        R"({"project_data":{"chapters":[]},"app_state":{"session_id":"session_17","screenshot_dir":")" +
                            earlier + R"("}})");
    EXPECT_EQ(settle_autosave_media(app), std::set<std::string>{"session_17"});
    EXPECT_EQ(testing::read_file(own / "session_17" / "screenshots" / "img_1.png"),
              std::string(testing::kPngSignature) + "session_17");
    // The session is moved, not copied: nothing of it may stay behind in the shared root.
    EXPECT_FALSE(fs::exists(shared / "session_17"));
    EXPECT_TRUE(fs::exists(shared / "session_18" / "screenshots" / "img_1.png"));
    EXPECT_FALSE(fs::exists(own / "session_18"));
    const ordered_json stored = ordered_json::parse(testing::read_file(autosave_path(app).value()));
    EXPECT_EQ(stored["app_state"]["screenshot_dir"], (own / "session_17" / "screenshots").string());
    media::keep_media_of_data_folder("");
}

}  // namespace
}  // namespace qv::projects
