/*
 * Checks the command line built for the package manager and the in-place replacement, the latter
 * with real files in a scratch folder. The targets there lie outside the packaged location, so
 * install_update never starts the package manager. Successful and refused installs are both judged
 * by the program's contents and by what remains in its folder.
 */
#include "shell/updater/linux_install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/updater/test_support.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Directory iteration has no fixed order, so the names are sorted to compare with a fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the argument list is built and compared; nothing is run, so the package needn't exist.
TEST(LinuxInstall, PackageManagerCommandDependsOnPrivileges) {
    EXPECT_EQ(package_install_command("downloads/installer", true),
              (std::vector<std::string>{"dpkg", "-i", "downloads/installer"}));
    EXPECT_EQ(package_install_command("downloads/installer", false),
              (std::vector<std::string>{"pkexec", "dpkg", "-i", "downloads/installer"}));
}

TEST(LinuxInstall, ReplacesAProgramOutsideThePackageInPlace) {
    ScratchFolder folder;
    const fs::path program = folder / "bin" / "quorvalent";
    fs::create_directories(program.parent_path());
    testing::write_text(program, testing::fake_program("1.0.0"));
    // 0750 differs from the 0755 fallback, so the check below shows that the mode was taken from
    // the old program.
    fs::permissions(program, fs::perms(0750));
    const auto package = testing::make_test_package(folder.path(), "1.0.1", testing::fake_program("1.0.1"));

    Status status = install_update(package, program);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(testing::read_text(program), testing::fake_program("1.0.1"));
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);  // the program keeps its permissions
    // A single name means the temporary file was renamed and not left beside the program.
    EXPECT_EQ(names_in(program.parent_path()), std::vector<std::string>{"quorvalent"});
    // Running the result shows that it is executable as well as complete.
    EXPECT_EQ(testing::run_quietly({program.string()}), 0);
}

TEST(LinuxInstall, RefusesWhatItCannotInstallAndKeepsTheProgram) {
    ScratchFolder folder;
    const fs::path program = folder / "bin" / "quorvalent";
    fs::create_directories(program.parent_path());
    testing::write_text(program, testing::fake_program("1.0.0"));
    testing::write_text(folder / "not-a-package", "#!/bin/sh\necho gotcha\n");
    const auto no_program = testing::make_test_package(folder.path(), "1.0.1", "", "");

    struct Case {
        fs::path package;
        fs::path target;
        const char* message;
    };
    // The cases follow the order of the checks: the package's format, then the target, then the
    // entry inside the package. The package without the program fails while being read, before a
    // temporary file is created.
    const Case cases[] = {
        {folder / "not-a-package", program, "failed to install the update: the download is not a Debian package"},
        {no_program, program,
         "failed to install the update: the package does not contain `usr/lib/quorvalent/quorvalent`"},
        {no_program, "", "failed to install the update: the running program could not be located"},
    };
    for (const Case& c : cases) {
        Status status = install_update(c.package, c.target);
        ASSERT_FALSE(status) << c.message;
        EXPECT_EQ(status.message(), c.message);
        // Checked after each case, since all of them share one program file and a refusal must
        // leave it as it was.
        EXPECT_EQ(testing::read_text(program), testing::fake_program("1.0.0"));
        EXPECT_EQ(names_in(program.parent_path()), std::vector<std::string>{"quorvalent"});
    }
}

}  // namespace
}  // namespace qv::shell
