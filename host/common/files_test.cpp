/*
 * Checks whole-file replacement and reading in a scratch folder of each test's own. Both calls
 * return an empty optional on success, so ASSERT_FALSE means the step worked and ASSERT_TRUE
 * guards the access to the failure after it. The replacement tests pin the stage at which a
 * failure is reported and what stays on disk. The reading test writes its files through the
 * replacement call, so it depends on that one working.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/regular_file.h"
#include "common/testing/scratch_folder.h"

namespace fs = std::filesystem;

TEST(ReplaceFile, WritesNewContentAndLeavesNoTemporary) {
    qv::testing::ScratchFolder scratch("qv-common-replace");
    const fs::path& dir = scratch.path();
    fs::path target = dir / "index.json";
    ASSERT_FALSE(qv::replace_file(target, "old"));
    // The target exists by now, so this call has to replace it.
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
    // The child must survive: the old target may not be cleared away to make room.
    EXPECT_TRUE(fs::is_directory(target / "child"));
    EXPECT_FALSE(fs::exists(dir / "index.json.tmp"));
}

TEST(ReplaceFile, MissingFolderFailsAtTheTemporaryFile) {
    qv::testing::ScratchFolder scratch("qv-common-missing");
    const fs::path& dir = scratch.path();
    auto failure = qv::replace_file(dir / "no" / "index.json", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->stage, qv::ReplaceStage::write_temp);
    // 2 is ENOENT on Linux: the system's reason has to come through in the detail.
    EXPECT_NE(failure->detail.find("os error 2"), std::string::npos);
}

TEST(ReadFile, ReadsTheWholeFileWhateverItsStatedLength) {
    qv::testing::ScratchFolder scratch("qv-common-read");
    const fs::path& dir = scratch.path();
    std::string large(200 * 1024 + 7, '\0');
    // 204807 bytes whose pattern repeats every 251, a prime: a block of 1024 bytes lost or read
    // twice would shift it and fail the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31 % 251);
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {{"empty", ""}, {"one byte", "x"}, {"larger than one read", large}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "file";
        ASSERT_FALSE(qv::replace_file(file, c.content));
        qv::Bytes bytes = {1, 2, 3};  // what the buffer held before goes
        ASSERT_FALSE(qv::read_file(file, bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content);
        std::string text = "old";
        ASSERT_FALSE(qv::read_file(file, text));
        EXPECT_EQ(text, c.content);
    }
    // The kernel states a length of 0 for its own files, which still hold text.
    qv::Bytes status;
    ASSERT_FALSE(qv::read_file("/proc/self/status", status));
    EXPECT_NE(std::string(status.begin(), status.end()).find("Pid:"), std::string::npos);
    // No regular file: refused at once, a FIFO nobody writes to included.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const fs::path& other : {dir, dir / "fifo"}) {
        SCOPED_TRACE(other.string());
        // Filled beforehand, so the check below shows that a refusal empties the buffer too.
        qv::Bytes read = {1, 2, 3};
        EXPECT_EQ(qv::read_file(other, read), std::optional<std::string>(qv::kNotRegularFile));
        EXPECT_TRUE(read.empty());
    }
}
