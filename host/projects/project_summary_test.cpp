/*
 * Checks the summaries of project and autosave texts through the public functions alone. Two
 * tables pair a document with the facts or the error it must give, covering wrong types, repeated
 * keys, values off the paths and surrogate escapes. A last test builds texts of a chosen depth to
 * pin the nesting limit and to show that the bounds check comes before the parser.
 */
#include "projects/project_summary.h"

#include <gtest/gtest.h>

namespace qv::projects {
namespace {

// Every row must parse: a wrong type falls back to the field's default and is never an error.
// Fields a row leaves out, such as saved_at, take the defaults of ProjectSummary and are still
// compared.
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
        {R"({"metadata":{"processed_at":"2025-03-01T09:30:00.000Z","video_info":{}}})",
         {"Untitled", "", 0, 0, "2025-03-01T09:30:00.000Z"}},
        {R"({"metadata":{"processed_at":"2025-03-01T09:30:00.000Z"},"metadata":{}})", {"Untitled", "", 0, 0}},
        {R"({"metadata":{"video_info":[{"filename":"x.mp4"}]}})", {"Untitled", "", 0, 0}},
        // Mixed chapters: an object with two steps, steps as a string, a number.
        {R"({"chapters":[{"steps":[1,2]},{"steps":"two"},3]})", {"Untitled", "", 3, 2}},
        {R"({"chapters":{"steps":[1]}})", {"Untitled", "", 0, 0}},
        // Of two equal keys the later one counts, at every level.
        {R"({"meta":{"title":"a"},"meta":{"other":1}})", {"Untitled", "", 0, 0}},
        {R"({"meta":{"title":"a","title":"b"}})", {"b", "", 0, 0}},
        {R"({"meta":{"title":"a","title":[]}})", {"Untitled", "", 0, 0}},
        {R"({"metadata":{"video_info":{"filename":"a.mp4"},"video_info":1}})", {"Untitled", "", 0, 0}},
        {R"({"chapters":[{},{}],"chapters":[{"steps":[1]}]})", {"Untitled", "", 1, 1}},
        {R"({"chapters":[{"steps":[1,2,3],"steps":[1]},{"steps":[1],"steps":{}}]})", {"Untitled", "", 2, 1}},
        // Values off the paths are skipped whatever they hold.
        {R"({"x":{"meta":{"title":"no"},"chapters":[1]},"chapters":[{"y":{"steps":[1]},"steps":[[1,2],{}]}]})",
         {"Untitled", "", 1, 2}},
    };
    for (const Case& c : cases) {
        Result<ProjectSummary> read = summarize_project_text(c.document);
        // A failed read ends the whole test here, since the dereference below needs a value.
        ASSERT_TRUE(read) << read.message();
        const ProjectSummary& summary = *read;
        // The document is printed with each mismatch, as the rows have no names.
        EXPECT_EQ(summary.title, c.expected.title) << c.document;
        EXPECT_EQ(summary.video_filename, c.expected.video_filename) << c.document;
        EXPECT_EQ(summary.chapter_count, c.expected.chapter_count) << c.document;
        EXPECT_EQ(summary.step_count, c.expected.step_count) << c.document;
        EXPECT_EQ(summary.saved_at, c.expected.saved_at) << c.document;
    }
}

// An autosave is its project document under `project_data`, beside the
// state to reopen it; the reader takes whatever the page's parser takes.
TEST(ProjectSummary, AutosavesAreReadFromTheirProjectData) {
    // One row type serves both outcomes: `title_or_error` is the expected title when the text is
    // read and the start of the error when it is refused.
    struct Case {
        std::string text;
        std::string title_or_error;
        std::uint64_t step_count = 0;
        std::string saved_at = "";
    };
    const std::string time = "2025-03-01T09:30:00.000Z";
    // In the surrogate row, the high half before a space and the low half after "b" each become
    // U+FFFD, the bytes EF BF BD. The escaped pair becomes one character of four bytes, and the
    // doubled backslash stays a backslash followed by "ud83d".
    const Case cases[] = {
        {R"({"project_data":{"meta":{"title":"手順書"},"metadata":{"processed_at":")" + time +
             R"("},"chapters":[{"steps":[{},{}]}]},"app_state":{"session_id":null}})",
         "手順書", 2, time},
        {R"({"app_state":{},"meta":{"title":"not inside project_data"}})", "Untitled"},
        {R"({"project_data":{"meta":{"title":"a"}},"project_data":{}})", "Untitled"},
        {R"({"project_data":[{"meta":{"title":"a"}}]})", "Untitled"},
        // Lone halves of a character pair, as JSON.stringify escapes them, and a whole pair.
        {R"({"project_data":{"meta":{"title":"a\ud83d b\ude00 \ud83d\ude00 \\ud83d"}}})",
         "a\xef\xbf\xbd b\xef\xbf\xbd \xf0\x9f\x98\x80 \\ud83d"},
        {R"({"x":"\\\ud83d\\u"})", "Untitled"},
        {R"([{"project_data":{}}])", "the text is no JSON object"},
        {R"("text")", "the text is no JSON object"},
        {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
        {R"({"project_data":{}} x)", "[json.exception.parse_error.101]"},
        {R"({"a":"\u12"})", "[json.exception.parse_error.101]"},
    };
    for (const Case& c : cases) {
        Result<ProjectSummary> read = summarize_autosave_text(c.text);
        // rfind from position 0 matches only at the start, so a row may give just the exception's
        // number and leave out the position and wording. A row that expects a title fails here
        // too, because no error starts with it.
        if (!read) {
            EXPECT_EQ(read.message().rfind(c.title_or_error, 0), 0u) << c.text << "\n" << read.message();
            continue;
        }
        // A text that was expected to fail but was read is caught here, as its title does not
        // equal the error text.
        EXPECT_EQ(read->title, c.title_or_error) << c.text;
        EXPECT_EQ(read->step_count, c.step_count) << c.text;
        EXPECT_EQ(read->saved_at, c.saved_at) << c.text;
    }
}

// The limit is tested from both sides: the deepest text allowed is read, and a far deeper one gets
// the message of the bounds check instead of a parser error.
TEST(ProjectSummary, NestingIsBoundedAndRefusedBeforeTheParse) {
    const std::string head = R"({"meta":{"title":"t"},"x":)";
    // The arrays sit under "x", which is on no path, so the reader only counts their depth. `head`
    // stays open until the closing brace is added after the last bracket.
    const auto nested = [&](size_t levels) { return head + std::string(levels, '[') + std::string(levels, ']') + "}"; };
    // With the object around it, 511 arrays reach the limit of 512 levels.
    Result<ProjectSummary> read = summarize_project_text(nested(511));
    ASSERT_TRUE(read) << read.message();
    // The title comes before the nested value and must survive the skipping of 511 levels.
    EXPECT_EQ(read->title, "t");
    // Ten million levels would take gigabytes as a tree and seconds to walk.
    EXPECT_EQ(summarize_project_text(nested(10'000'000)).message(),
              "the JSON text nests deeper than 512 levels (at byte " + std::to_string(head.size() + 511) + ")");
    // An unfinished text within the bounds passes that check and gets the parser's own error.
    EXPECT_EQ(summarize_project_text("{\"a\":").message().rfind("[json.exception.parse_error.101]", 0), 0u);
}

}  // namespace
}  // namespace qv::projects
