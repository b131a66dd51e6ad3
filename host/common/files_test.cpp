#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/testing/scratch_folder.h"

namespace fs = std::filesystem;

TEST(ReplaceFile, WritesNewContentAndLeavesNoTemporary) {
    qv::testing::ScratchFolder scratch("qv-common-replace");
    const fs::path& dir = scratch.path();
    fs::path target = dir / "index.json";
    ASSERT_FALSE(qv::replace_file(target, "old"));
    ASSERT_FALSE(qv::replace_file(target, "new"));
    std::string text;
    ASSERT_FALSE(qv::read_file(target, text));
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(dir / "index.json.tmp"));
}

TEST(ReplaceFile, RefusedRenameKeepsTheOldFile) {
    qv::testing::ScratchFolder scratch("qv-common-rename");
    const fs::path& dir = scratch.path();
    fs::path target = dir / "index.json";
    // A non-empty folder in place of the target makes rename fail.
    fs::create_directories(target / "child");
    auto failure = qv::replace_file(target, "new");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, qv::ReplaceStage::rename);
    EXPECT_TRUE(fs::is_directory(target / "child"));
    EXPECT_FALSE(fs::exists(dir / "index.json.tmp"));
}

TEST(ReplaceFile, MissingFolderFailsAtTheTemporaryFile) {
    qv::testing::ScratchFolder scratch("qv-common-missing");
    const fs::path& dir = scratch.path();
    auto failure = qv::replace_file(dir / "no" / "index.json", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, qv::ReplaceStage::write_temp);
    EXPECT_NE(failure->detail.find("os error 2"), std::string::npos);
}
