// Whatever a file dialog hands over is read only when it is a regular file,
// and no reader waits on what it finds instead: a FIFO nobody writes to, an
// endless device, a socket, a folder, a link to any of them.
#include <gtest/gtest.h>

#include "common/testing/picked_paths.h"
#include "projects/project_commands.h"
#include "projects/testing/scratch.h"
#include "projects/testing/zip_fixtures.h"

namespace qv::projects {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

std::string project_archive_bytes(const ScratchFolder& scratch) {
    const fs::path made = scratch / "made.qvproj";
    testing::write_fixture_zip(made, {{"project.json", R"({"meta":{"title":"手順"}})"}, {"meta.json", "{}"}});
    return testing::read_file(made);
}

// The projects folder holds what the user picked as an archive of its own:
// the thing itself moved there, or for a link or a device, a link to it.
void place_as_archive(const qv::testing::PickedPath& picked, const fs::path& archive) {
    fs::create_directories(archive.parent_path());
    if (picked.missing) return;
    if (fs::is_symlink(picked.path)) {
        fs::create_symlink(fs::read_symlink(picked.path), archive);
    } else if (picked.path.string().starts_with("/dev/")) {
        fs::create_symlink(picked.path, archive);
    } else {
        fs::rename(picked.path, archive);
    }
}

TEST(PickedFiles, OnlyRegularFilesAreReadAndNothingWaits) {
    ScratchFolder fixtures;
    const std::string archive_bytes = project_archive_bytes(fixtures);
    const size_t kinds = qv::testing::make_picked_paths(fixtures.path(), archive_bytes).size();
    for (size_t row = 0; row < kinds; ++row) {
        // A fresh set each time: the load below moves its row's file away.
        ScratchFolder scratch;
        const qv::testing::PickedPath picked = qv::testing::make_picked_paths(scratch.path(), archive_bytes)[row];
        const std::string path = picked.path.string();
        SCOPED_TRACE(picked.kind);
        const AppHandle app = testing::app_in(scratch);
        const fs::path fifo = qv::testing::picked_fifo(scratch.path());
        const std::string refused = picked.missing ? "No such file or directory (os error 2)" : "not a regular file";

        Result<Bytes> read = make_error("");
        EXPECT_TRUE(qv::testing::returns_unblocked(fifo, [&] { read = read_file_binary(path); }));
        if (picked.readable) {
            EXPECT_EQ(read.value().size(), archive_bytes.size());
        } else {
            EXPECT_EQ(read.message(), "ファイルの読み込みに失敗しました: " + path + ": " + refused);
        }

        Result<ImportProjectResult> imported = make_error("");
        EXPECT_TRUE(qv::testing::returns_unblocked(fifo, [&] { imported = import_project(app, path); }));
        if (picked.readable) {
            EXPECT_EQ(imported.value().title, "手順");
        } else {
            EXPECT_EQ(imported.message(), picked.missing ? "ファイルが見つかりません" : "ファイルを開けません: not a regular file");
        }

        // In the app's own folder a link is refused too, whatever it leads to.
        const std::string id = "a1b2";
        const fs::path archive = scratch / "data" / "projects" / (id + ".qvproj");
        place_as_archive(picked, archive);
        Result<LoadProjectResult> loaded = make_error("");
        EXPECT_TRUE(qv::testing::returns_unblocked(archive, [&] { loaded = load_project(app, id); }));
        const bool stored_file = picked.readable && !fs::is_symlink(picked.path);
        if (stored_file) {
            EXPECT_TRUE(loaded.ok()) << loaded.message();
        } else {
            EXPECT_EQ(loaded.message(), picked.missing ? "プロジェクトファイルが見つかりません"
                                                       : "プロジェクトファイルを開けません: not a regular file");
        }
    }
}

}  // namespace
}  // namespace qv::projects
