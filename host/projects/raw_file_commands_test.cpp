#include <gtest/gtest.h>

#include "projects/project_commands.h"
#include "projects/testing/refused_rename.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(RawFileCommands, ReadsWholeFiles) {
    ScratchFolder scratch;
    write_file(scratch / "empty", "");
    std::string binary(3 << 20, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    write_file(scratch / "binary", binary);

    EXPECT_EQ(read_file_binary((scratch / "empty").string()).value(), Bytes());
    EXPECT_EQ(read_file_binary((scratch / "binary").string()).value(), bytes_of(binary));
    const std::string missing = (scratch / "missing.bin").string();
    EXPECT_EQ(read_file_binary(missing).message(),
              "ファイルの読み込みに失敗しました: " + missing + ": No such file or directory (os error 2)");
    // Reading takes any path, also one the write refuses.
    EXPECT_EQ(read_file_binary((scratch / ".." / scratch.path().filename() / "empty").string()).value(),
              Bytes());
}

TEST(RawFileCommands, WritesReplaceTheWholeFile) {
    ScratchFolder scratch;
    const std::string path = (scratch / "doc.pdf").string();
    write_file(path, std::string(1000, 'x'));

    ASSERT_TRUE(write_binary_file(path, bytes_of("short")).ok());
    EXPECT_EQ(read_file(path), "short");
    ASSERT_TRUE(write_binary_file(path, {}).ok());
    EXPECT_EQ(read_file(path), "");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    struct Case {
        std::string path;
        std::string expected_message;
    };
    const std::string in_missing_folder = (scratch / "no" / "doc.pdf").string();
    const Case cases[] = {
        {in_missing_folder, "ファイルの書き込みに失敗しました: " + in_missing_folder +
                                ": No such file or directory (os error 2)"},
        {"doc.pdf", "絶対パスを指定してください"},
        {(scratch / ".." / "doc.pdf").string(), "無効なファイルパスです"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_binary_file(c.path, bytes_of("x")).message(), c.expected_message) << c.path;
    }
}

TEST(RawFileCommands, AFailedWriteKeepsTheEarlierExport) {
    ScratchFolder scratch;
    const std::string path = (scratch / "doc.pdf").string();
    write_file(path, "earlier export");
    const std::string message = testing::run_with_renames_refused(
        [&] { return write_binary_file(path, bytes_of("new")).message(); });
    EXPECT_EQ(message, "ファイルの書き込みに失敗しました: " + path + ": Permission denied (os error 13)");
    EXPECT_EQ(read_file(path), "earlier export");
}

}  // namespace
}  // namespace qv::projects
