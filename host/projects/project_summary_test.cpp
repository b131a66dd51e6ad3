#include "projects/project_summary.h"

#include <gtest/gtest.h>

namespace qv::projects {
namespace {

TEST(ProjectSummary, ReadsOnlyWellTypedPaths) {
    struct Case {
        const char* document;
        ProjectSummary expected;
    };
    const Case cases[] = {
        {R"([])", {"Untitled", "", 0, 0}},
        {R"("text")", {"Untitled", "", 0, 0}},
        {R"({})", {"Untitled", "", 0, 0}},
        {R"({"meta":{"title":"手順書"},"metadata":{"video_info":{"filename":"rec.mp4"}},
             "chapters":[{"steps":[{},{}]},{"steps":[{}]}]})",
         {"手順書", "rec.mp4", 2, 3}},
        {R"({"meta":{"title":""}})", {"", "", 0, 0}},
        {R"({"meta":{"title":42}})", {"Untitled", "", 0, 0}},
        {R"({"meta":{"title":null}})", {"Untitled", "", 0, 0}},
        {R"({"meta":"title"})", {"Untitled", "", 0, 0}},
        {R"({"title":"top level is not the title"})", {"Untitled", "", 0, 0}},
        {R"({"metadata":{"video_info":{"filename":7}}})", {"Untitled", "", 0, 0}},
        {R"({"metadata":{"video_info":[{"filename":"x.mp4"}]}})", {"Untitled", "", 0, 0}},
        // Mixed chapters: an object with two steps, steps as a string, a number.
        {R"({"chapters":[{"steps":[1,2]},{"steps":"two"},3]})", {"Untitled", "", 3, 2}},
        {R"({"chapters":{"steps":[1]}})", {"Untitled", "", 0, 0}},
    };
    for (const Case& c : cases) {
        ProjectSummary summary = summarize_project_document(nlohmann::json::parse(c.document));
        EXPECT_EQ(summary.title, c.expected.title) << c.document;
        EXPECT_EQ(summary.video_filename, c.expected.video_filename) << c.document;
        EXPECT_EQ(summary.chapter_count, c.expected.chapter_count) << c.document;
        EXPECT_EQ(summary.step_count, c.expected.step_count) << c.document;
    }
}

}  // namespace
}  // namespace qv::projects
