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
// nothing else: a name not of the host, one a writer holds, one too young
// to be sure of.
TEST(FileCopy, AWriteIntoAFolderRemovesWhatKilledWritesLeftThere) {
    ScratchFolder scratch;
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const auto plant = [&](const std::string& name, int seconds_old) {
        testing::write_file(out / name, "left over");
        const std::time_t when = std::time(nullptr) - seconds_old;
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (out / name).c_str(), times, 0), 0);
    };
    constexpr int kTwoMinutes = 120, kTwoHours = 7200;
    plant(".qv-Ab12Cd.tmp", kTwoMinutes);           // this build's, unlocked
    plant(".manual.docx.Zx9Yw8", kTwoHours);        // an earlier build's, beside a document
    plant(".report.qvproj.AAAAAA", kTwoHours);
    const std::vector<std::string> kept = {".manual.docx.Zx9Yw8.part", ".notes.txt.Zx9Yw8", "report.pdf.tmp",
                                           ".manual.pdf.Zx9Yw"};
    for (const std::string& name : kept) plant(name, kTwoHours);
    plant(".recent.pdf.Qq1Ww2", kTwoMinutes);       // an earlier build's, too young
    testing::write_file(out / ".qv-Young1.tmp", "being written");
    Result<PendingFile> held = PendingFile::create_named(out, 0644);
    ASSERT_TRUE(held.ok());
    std::string held_name;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (is_pending_file_name(name) && name != ".qv-Ab12Cd.tmp" && name != ".qv-Young1.tmp") held_name = name;
    }
    const timespec old_times[2] = {{std::time(nullptr) - kTwoHours, 0}, {std::time(nullptr) - kTwoHours, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (out / held_name).c_str(), old_times, 0), 0);

    ASSERT_FALSE(write_into_place(out / "manual.docx", "new"));

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"manual.docx", ".recent.pdf.Qq1Ww2", ".qv-Young1.tmp", held_name});
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace qv::projects
