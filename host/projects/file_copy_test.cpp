#include "projects/file_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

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

}  // namespace
}  // namespace qv::projects
