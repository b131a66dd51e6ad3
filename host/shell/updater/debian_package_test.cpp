/*
 * Checks which files count as packages and what can be read out of one. The good package is built
 * by a test helper, while the other files are written by hand to differ from it in one way or
 * another.
 */
#include "shell/updater/debian_package.h"

#include <gtest/gtest.h>

#include "shell/updater/test_support.h"

namespace qv::shell {
namespace {

using testing::ScratchFolder;

TEST(DebianPackage, TellsPackagesFromOtherFiles) {
    ScratchFolder folder;
    const auto package = testing::make_test_package(folder.path(), "1.0.1", testing::fake_program("1.0.1"));
    // The text is split after \x7f because a hex escape takes in every hex digit that follows, and
    // the E of ELF is one.
    testing::write_text(folder / "elf", "\x7f" "ELF\x02\x01\x01");
    testing::write_text(folder / "empty", "");
    // A real ar archive with one member of two bytes, "hi". Only the name of that member keeps it
    // from being a package.
    testing::write_text(folder / "plain-ar", "!<arch>\nnotes.txt/      0           0     0     644     2         `\nhi");
    EXPECT_TRUE(is_debian_package(package));
    // "missing" is never created, so it covers a path with no file behind it.
    for (const char* name : {"elf", "empty", "plain-ar", "missing"}) {
        EXPECT_FALSE(is_debian_package(folder / name)) << name;
    }
}

TEST(DebianPackage, ReadsTheProgramFromTheDataArchive) {
    ScratchFolder folder;
    const auto package = testing::make_test_package(folder.path(), "1.0.1", testing::fake_program("1.0.1"));
    auto program = read_package_file(package, "usr/lib/quorvalent/quorvalent");
    ASSERT_TRUE(program) << program.message();
    EXPECT_EQ(*program, testing::fake_program("1.0.1"));

    struct Case {
        const char* entry;
        const char* message;
    };
    // The first name is a folder in the package and the second is not there at all; the messages
    // must tell the two apart.
    const Case cases[] = {
        {"usr/lib/quorvalent", "`usr/lib/quorvalent` is not a regular file"},
        {"usr/bin/quorvalent", "the package does not contain `usr/bin/quorvalent`"},
    };
    for (const Case& c : cases) {
        auto missing = read_package_file(package, c.entry);
        ASSERT_FALSE(missing) << c.entry;
        EXPECT_EQ(missing.message(), c.message);
    }
    EXPECT_FALSE(read_package_file(folder / "missing.deb", "usr/lib/quorvalent/quorvalent"));
}

}  // namespace
}  // namespace qv::shell
