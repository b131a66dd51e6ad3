/*
 * Runs the whole-file read and write commands against real files in a scratch folder. The read
 * tests cover content, the size limit and the refusal of anything but a regular file. The write
 * tests check what is left on disk afterwards: content, modes, links and neighbouring files, also
 * when the write fails. Messages are compared in full, so a changed prefix, path or system text
 * fails here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "projects/project_commands.h"
#include "projects/testing/restricted_child.h"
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
    // Three MiB holding every byte value, since i * 7 modulo 256 takes 256 different values before
    // it repeats. Zero bytes and line breaks must come through unchanged.
    std::string binary(3 << 20, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
    write_file(scratch / "binary", binary);

    // An empty file is a successful read of no bytes, not an error.
    EXPECT_EQ(read_file_binary((scratch / "empty").string()).value(), Bytes());
    EXPECT_EQ(read_file_binary((scratch / "binary").string()).value(), bytes_of(binary));
    const std::string missing = (scratch / "missing.bin").string();
    EXPECT_EQ(read_file_binary(missing).message(),
              "ファイルの読み込みに失敗しました: " + missing + ": No such file or directory (os error 2)");
    // Reading takes any path, also one the write refuses.
    EXPECT_EQ(read_file_binary((scratch / ".." / scratch.path().filename() / "empty").string()).value(),
              Bytes());
}

TEST(RawFileCommands, RefusesAFileOverTheReadLimitBeforeReadingIt) {
    ScratchFolder scratch;
    const std::string logo = (scratch / "logo.png").string();
    write_file(logo, "0123456789");
    // The limit is inclusive: ten bytes pass a limit of 10, and a limit of 9 refuses them.
    EXPECT_EQ(read_file_binary(logo, 10).value(), bytes_of("0123456789"));
    EXPECT_EQ(read_file_binary(logo, 9).message(), "ファイルの読み込みに失敗しました: " + logo + ": larger than 9 bytes");
}

TEST(RawFileCommands, ReadsOnlyRegularFiles) {
    ScratchFolder scratch;
    const std::filesystem::path fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither a FIFO without a writer nor an endless device may hang or
    // fill the memory; both fail at once.
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), scratch.path().string()}) {
        // The folder itself is the third path: it can be opened for reading, so it is the check of
        // the file type that refuses it.
        EXPECT_EQ(read_file_binary(path).message(), "ファイルの読み込みに失敗しました: " + path + ": not a regular file");
    }
}

TEST(RawFileCommands, WritesLeaveTheUsersOtherFilesAndModesAlone) {
    ScratchFolder scratch;
    const std::filesystem::path dest = scratch / "doc.pdf";
    // This name is the obvious choice for a temporary file beside doc.pdf, so a write that used it
    // would destroy the user's file.
    write_file(dest.string() + ".tmp", "the user's own file");
    write_file(dest, "old");
    // A mode other than the usual one for new files shows whether the replacement takes over the
    // mode of the old file.
    std::filesystem::permissions(dest, std::filesystem::perms(0600));
    ASSERT_TRUE(write_binary_file(dest.string(), bytes_of("new")).ok());
    EXPECT_EQ(read_file(dest), "new");
    EXPECT_EQ(read_file(dest.string() + ".tmp"), "the user's own file");
    EXPECT_EQ(std::filesystem::status(dest).permissions(), std::filesystem::perms(0600));

    // Through a chain of links, relative and absolute: the links stay.
    std::filesystem::create_directories(scratch / "real");
    const std::filesystem::path target = scratch / "real" / "doc.pdf";
    write_file(target, "old");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink("real/doc.pdf", scratch / "hop.pdf");
    // link.pdf points to hop.pdf by an absolute path, and hop.pdf to real/doc.pdf by one relative
    // to its own folder. The write must land in the last file and replace neither link.
    std::filesystem::create_symlink(scratch / "hop.pdf", scratch / "link.pdf");
    ASSERT_TRUE(write_binary_file((scratch / "link.pdf").string(), bytes_of("through")).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "link.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "hop.pdf"));
    EXPECT_EQ(read_file(target), "through");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));

    // A new file gets the usual mode under the umask.
    const mode_t old_mask = ::umask(027);
    // The umask belongs to the whole process, so the result is kept and the mask restored before
    // an assertion can leave the test. With 027, the usual 0666 becomes 0640.
    const bool created = write_binary_file((scratch / "new.pdf").string(), bytes_of("x")).ok();
    ::umask(old_mask);
    ASSERT_TRUE(created);
    EXPECT_EQ(std::filesystem::status(scratch / "new.pdf").permissions(), std::filesystem::perms(0640));

    // Nothing but the files above is left in the folders.
    std::vector<std::string> names;
    // Lists links under their own names as well, so a leftover temporary file in either folder
    // would appear as an extra name.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path())) {
        names.push_back(entry.path().lexically_relative(scratch.path()).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doc.pdf", "doc.pdf.tmp", "hop.pdf", "link.pdf", "new.pdf",
                                               "real", "real/doc.pdf"}));
}

TEST(RawFileCommands, WritesReplaceTheWholeFile) {
    ScratchFolder scratch;
    const std::string path = (scratch / "doc.pdf").string();
    // Much longer than what follows, so old bytes left behind the new content would show.
    write_file(path, std::string(1000, 'x'));

    ASSERT_TRUE(write_binary_file(path, bytes_of("short")).ok());
    EXPECT_EQ(read_file(path), "short");
    // Empty data is a valid write that leaves an empty file.
    ASSERT_TRUE(write_binary_file(path, {}).ok());
    EXPECT_EQ(read_file(path), "");

    struct Case {
        std::string path;
        std::string expected_message;
    };
    const std::string in_missing_folder = (scratch / "no" / "doc.pdf").string();
    // The missing folder is found only by the write itself, so its message has the prefix and
    // path. The relative path and the one with ".." are refused by the path check, whose message
    // is returned as it is.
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
    // With renames refused, the new bytes can get no further than the temporary file, so the write
    // reports the system's error.
    const std::string message = testing::run_with_renames_refused(
        [&] { return write_binary_file(path, bytes_of("new")).message(); });
    EXPECT_EQ(message, "ファイルの書き込みに失敗しました: " + path + ": Permission denied (os error 13)");
    // The destination is untouched because it would have changed only with the rename.
    EXPECT_EQ(read_file(path), "earlier export");
}

}  // namespace
}  // namespace qv::projects
