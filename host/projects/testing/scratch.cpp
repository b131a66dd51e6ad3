/*
 * Redirects the test program's temporary and state folders into one scratch folder and offers
 * helpers that write session screenshots and list folder trees. The redirection happens in a
 * global test environment, before the first test runs, and the folder is removed after the last.
 * Code that looks those variables up earlier still sees the original values.
 */
#include "projects/testing/scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>

#include "media/session_folder.h"

namespace qv::projects::testing {

namespace {

std::filesystem::path make_temp_folder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "qv-projects-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Moves the whole test program's temporary and state folders into a scratch
// folder, so the session folders of loaded projects never land in the real
// media root.
class TempFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // temp_directory_path reads TMPDIR, so the root is made before that variable is pointed at
        // it.
        root_ = make_temp_folder(std::filesystem::temp_directory_path());
        ::setenv("TMPDIR", root_.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        ::unsetenv("QV_MEDIA_TEMP_DIR");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

// Registered while statics are initialised, ahead of the test run; GoogleTest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const temp_folder_environment =
    ::testing::AddGlobalTestEnvironment(new TempFolderEnvironment);

}  // namespace

std::string session_screenshot(const std::string& file_name, const std::string& bytes,
                               const std::string& session_id) {
    const std::filesystem::path path = media::ensure_screenshots_dir(session_id).value() / file_name;
    write_file(path, bytes);
    return path.string();
}

std::vector<std::string> tree_snapshot(const std::filesystem::path& root) {
    std::vector<std::string> items;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        // symlink_status reports a link as a link, not as its target; file_size is asked only of
        // regular files.
        const auto status = std::filesystem::symlink_status(item.path());
        const bool sized = std::filesystem::is_regular_file(status);
        items.push_back(item.path().lexically_relative(root).string() + " " +
                        std::to_string(static_cast<int>(status.type())) + " " +
                        (sized ? std::to_string(std::filesystem::file_size(item.path())) : ""));
    }
    // Iteration order is unspecified; sorting lets two snapshots be compared directly.
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace qv::projects::testing
