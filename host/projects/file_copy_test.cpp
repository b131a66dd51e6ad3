#include "projects/file_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <functional>

#include "projects/project_commands.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;

namespace fs = std::filesystem;

TEST(FileCopy, RefusesADestinationThatIsNoRegularFile) {
    ScratchFolder scratch;
    AppHandle app = testing::app_in(scratch);
    ASSERT_TRUE(save_project(app, "p1", "{}", "{}", {}).ok());
    const fs::path out = scratch / "out";
    fs::create_directories(out / "folder.pdf");
    ASSERT_EQ(::mkfifo((out / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink("fifo.pdf", out / "link-to-fifo.pdf");
    // A device node needs root; as anyone else that row is left out.
    const bool have_device = ::mknod((out / "null.pdf").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;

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
    std::vector<std::string> destinations = {"fifo.pdf", "link-to-fifo.pdf", "folder.pdf"};
    if (have_device) destinations.push_back("null.pdf");
    const std::vector<std::string> before = testing::tree_snapshot(scratch.path());
    for (const Writer& writer : writers) {
        for (const std::string& name : destinations) {
            SCOPED_TRACE(std::string(writer.what) + " over " + name);
            const std::string path = (out / name).string();
            const std::string shown = writer.what == std::string("write_binary_file") ? path + ": " : "";
            EXPECT_EQ(writer.write(path), writer.head + shown + kDestinationNotRegular);
            EXPECT_EQ(testing::tree_snapshot(scratch.path()), before);
        }
    }
    if (!have_device) GTEST_LOG_(INFO) << "mknod not permitted: the device row was skipped";
}

}  // namespace
}  // namespace qv::projects
