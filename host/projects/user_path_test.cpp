/*
 * Runs the Windows and POSIX user path checks over tables of sample paths. Each test hands one
 * check function and its table to a shared helper, which compares the status of every path with
 * the expected message. The two rules are plain functions of the text, so both tables run on one
 * platform.
 */
#include "projects/user_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::projects {
namespace {

struct PathCase {
    std::string path;
    std::string expected_error;  // empty: the path passes
};

// Messages are compared whole, so a path refused for the wrong reason fails too.
void expect_cases(Status (*check)(std::string_view), const std::vector<PathCase>& cases) {
    for (const PathCase& c : cases) {
        Status status = check(c.path);
        if (c.expected_error.empty()) {
            EXPECT_TRUE(status.ok()) << c.path << ": " << status.message();
        } else {
            // ASSERT leaves the helper here, since a passing status has no error message to
            // compare.
            ASSERT_FALSE(status.ok()) << c.path;
            EXPECT_EQ(status.message(), c.expected_error) << c.path;
        }
    }
}

// A drive letter counts as absolute only with a separator after it, so "C:file.pdf" is refused.
TEST(UserPath, WindowsRule) {
    expect_cases(check_windows_user_path, {
        {"C:\\Users\\u\\x.qvproj", ""},
        {"C:\\a\\.\\b.pdf", ""},
        {"C:\\a\\b..c.pdf", ""},
        {"d:/mixed/slashes.pdf", ""},
        {"\\\\server\\share\\x.pdf", ""},
        {"\\\\?\\C:\\device\\x.pdf", ""},
        {"x.pdf", kNotAbsoluteMessage},
        {"folder\\file", kNotAbsoluteMessage},
        {"\\x.pdf", kNotAbsoluteMessage},
        {"C:file.pdf", kNotAbsoluteMessage},
        {"1:\\x.pdf", kNotAbsoluteMessage},
        {"", kNotAbsoluteMessage},
        {"C:\\a\\..\\b.pdf", kParentComponentMessage},
        {"C:/a/../b.pdf", kParentComponentMessage},
        {"C:\\a\\..", kParentComponentMessage},
        // The absolute test runs first.
        {"..\\x.pdf", kNotAbsoluteMessage},
    });
}

// Only a component of exactly two dots is refused: "/a/..." and "b..c.pdf" pass.
TEST(UserPath, PosixRule) {
    expect_cases(check_posix_user_path, {
        {"/home/u/x.qvproj", ""},
        {"/a/./b.pdf", ""},
        {"/a/b..c.pdf", ""},
        {"/a/...", ""},
        {"/a\\..\\b.pdf", ""},  // a backslash is an ordinary character here
        {"x.pdf", kNotAbsoluteMessage},
        {"./x.pdf", kNotAbsoluteMessage},
        {"C:\\x.pdf", kNotAbsoluteMessage},
        {"", kNotAbsoluteMessage},
        {"/a/../b.pdf", kParentComponentMessage},
        {"/..", kParentComponentMessage},
        {"/a/b/..", kParentComponentMessage},
        {"//a/../b", kParentComponentMessage},
        {"../x.pdf", kNotAbsoluteMessage},
    });
}

}  // namespace
}  // namespace qv::projects
