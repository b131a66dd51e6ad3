#include "projects/file_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fcntl.h>

#include <ctime>
#include <functional>
#include <set>

#include "common/pending_file.h"

#include "projects/project_commands.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;

namespace fs = std::filesystem;

// Both writers that replace a user's file refuse each destination in "out"
// and change nothing anywhere under the scratch folder.
void expect_every_writer_refuses(const ScratchFolder& scratch, const std::vector<std::string>& destinations) {
    AppHandle app = testing::app_in(scratch);
    ASSERT_TRUE(save_project(app, "p1", "{}", "{}", {}).ok());
    struct Writer {
        const char* what;
        std::function<std::string(const std::string&)> write;
        std::string head;
    };
    const Writer writers[] = {
        {"write_binary_file", [](const std::string& p) { return write_binary_file(p, {'x'}).message(); },
         "ファイルの書き込みに失敗しました: "},
        {"export_project", [&](const std::string& p) { return export_project(app, "p1", p).message(); },
         "エクスポートに失敗しました: "},
    };
    const std::vector<std::string> before = testing::tree_snapshot(scratch.path());
    for (const Writer& writer : writers) {
        for (const std::string& name : destinations) {
            SCOPED_TRACE(std::string(writer.what) + " over " + name);
            const std::string path = (scratch / "out" / name).string();
            const std::string shown = writer.what == std::string("write_binary_file") ? path + ": " : "";
            EXPECT_EQ(writer.write(path), writer.head + shown + kDestinationNotRegular);
            EXPECT_EQ(testing::tree_snapshot(scratch.path()), before);
        }
    }
}

TEST(FileCopy, RefusesADestinationThatIsNoRegularFile) {
    ScratchFolder scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out / "folder.pdf");
    ASSERT_EQ(::mkfifo((out / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink("fifo.pdf", out / "link-to-fifo.pdf");
    // links that lead to no file at all, however many steps round
    fs::create_symlink("loop.pdf", out / "loop.pdf");
    fs::create_symlink("ping.pdf", out / "pong.pdf");
    fs::create_symlink("pong.pdf", out / "ping.pdf");
    expect_every_writer_refuses(scratch, {"fifo.pdf", "link-to-fifo.pdf", "folder.pdf", "loop.pdf", "ping.pdf"});
}

TEST(FileCopy, RefusesADeviceNode) {
    ScratchFolder scratch;
    fs::create_directories(scratch / "out");
    if (::mknod((scratch / "out" / "null.pdf").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "mknod not permitted (it needs root): a device node at the destination was not checked";
    }
    expect_every_writer_refuses(scratch, {"null.pdf"});
}

// A killed export leaves its temporary file only where the file system has
// no unnamed files; the next write into that folder takes it away, and
// nothing else: the folder is the user's, so a name that only looks like a
// temporary file of some writer is the user's file.
TEST(FileCopy, AWriteIntoAFolderRemovesOnlyTheHostsOwnAbandonedTemps) {
    ScratchFolder scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    constexpr int kTwoMinutes = 120, kTwoHours = 7200, kNow = 0;
    struct Planted {
        const char* name;
        int seconds_old;
        bool removed;
    };
    const Planted planted[] = {
        {".qv-Ab12Cd.tmp", kTwoMinutes, true},  // unlocked and old enough
        {".qv-Zz00aa.tmp", kTwoHours, true},
        {".qv-Young1.tmp", kNow, false},  // a writer may be just starting
        {".report.docx.backup", kTwoHours, false},
        {".deck.pptx.signed", kTwoHours, false},
        {".manual.docx.Zx9Yw8", kTwoHours, false},
        {".report.qvproj.AAAAAA", kTwoHours, false},
        {".manual.pdf.Zx9Yw8.part", kTwoHours, false},
        {"report.pdf.tmp", kTwoHours, false},
        {".qv-Ab12C.tmp", kTwoHours, false},
        {".qv-Ab12Cde.tmp", kTwoHours, false},
        {".qv-Ab_2Cd.tmp", kTwoHours, false},
        {"qv-Ab12Cd.tmp", kTwoHours, false},
    };
    const auto age = [&](const fs::path& file, int seconds_old) {
        const std::time_t when = std::time(nullptr) - seconds_old;
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
    };
    for (const Planted& file : planted) {
        testing::write_file(out / file.name, "left over");
        age(out / file.name, file.seconds_old);
    }
    // The host's own name on what is not a regular file is never its own,
    // nor is one a writer holds open, however old.
    fs::create_directory(out / ".qv-Folder.tmp");
    fs::create_symlink("report.pdf.tmp", out / ".qv-Linked.tmp");
    age(out / ".qv-Folder.tmp", kTwoHours);
    age(out / ".qv-Linked.tmp", kTwoHours);
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(out)) before.insert(entry.path().filename().string());
    Result<PendingFile> held = PendingFile::create_named(out, 0644);
    ASSERT_TRUE(held.ok());
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (before.insert(name).second) age(entry.path(), kTwoHours);
    }

    ASSERT_FALSE(write_into_place(out / "manual.docx", "new"));

    std::set<std::string> expected = before;
    expected.insert("manual.docx");
    for (const Planted& file : planted) {
        if (file.removed) expected.erase(file.name);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace qv::projects
