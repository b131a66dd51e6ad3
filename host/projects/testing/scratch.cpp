#include "projects/testing/scratch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>

#include "media/session_folder.h"

namespace qv::projects::testing {

namespace {

std::filesystem::path make_temp_folder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "qv-projects-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Moves the whole test program's temporary folder into a scratch folder,
// so the session folders of loaded projects never land in the real one.
class TempFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = make_temp_folder(std::filesystem::temp_directory_path());
        ::setenv("TMPDIR", root_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] ::testing::Environment* const temp_folder_environment =
    ::testing::AddGlobalTestEnvironment(new TempFolderEnvironment);

}  // namespace

std::string session_screenshot(const std::string& file_name, const std::string& bytes,
                               const std::string& session_id) {
    const std::filesystem::path path = media::ensure_screenshots_dir(session_id).value() / file_name;
    write_file(path, bytes);
    return path.string();
}

}  // namespace qv::projects::testing
