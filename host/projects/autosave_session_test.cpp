#include "projects/autosave_session.h"

#include <gtest/gtest.h>

#include "projects/project_paths.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

TEST(AutosaveSession, TheSessionAnAutosaveNamesAndNothingFromAnyOtherText) {
    testing::ScratchFolder scratch;
    const AppHandle app = testing::app_in(scratch);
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
        std::filesystem::remove(path);
        if (c.text) testing::write_file(path, *c.text);
        EXPECT_EQ(autosave_session_ids(app), c.sessions);
        // Read, never set aside or changed: the page reads it next.
        if (c.text) EXPECT_EQ(testing::read_file(path), *c.text);
    }
}

}  // namespace
}  // namespace qv::projects
