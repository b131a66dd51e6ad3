#include "shell/local_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/testing/picked_paths.h"
#include "common/testing/scratch_folder.h"
#include "common/testing/swapper.h"

namespace fs = std::filesystem;
using qv::shell::open_local_file;

TEST(LocalFile, ScopeMissingFilesAndRanges) {
    const fs::path root = fs::temp_directory_path() / ("qv-local-file-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "videos");
    std::ofstream(root / "videos" / "a.mp4") << std::string(1000, 'x');
    std::ofstream(root / "secret.txt") << "s";
    // Sparse, so the test stays small on disk.
    { std::ofstream(root / "videos" / "big.mp4"); }
    fs::resize_file(root / "videos" / "big.mp4", 20 * 1024 * 1024);
    qv::shell::AssetScope scope;
    scope.allow_folder(root / "videos");

    const auto url = [&](const fs::path& p) { return "/" + p.string(); };
    struct Case {
        fs::path file;
        const char* range;
        int status;
        std::uint64_t offset, length;
        const char* content_range;
    };
    const std::string big_range = "bytes 100-" + std::to_string(100 + qv::shell::max_range_answer - 1) + "/" +
                                  std::to_string(20 * 1024 * 1024);
    const Case cases[] = {
        {root / "videos" / "a.mp4", nullptr, 200, 0, 1000, ""},
        {root / "videos" / "a.mp4", "bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
        {root / "videos" / "a.mp4", "bytes=1000-", 416, 0, 0, "bytes */1000"},
        {root / "videos" / "big.mp4", "bytes=100-", 206, 100, qv::shell::max_range_answer, big_range.c_str()},
        {root / "videos" / "missing.mp4", nullptr, 404, 0, 0, ""},
        {root / "videos", nullptr, 404, 0, 0, ""},
        {root / "secret.txt", nullptr, 403, 0, 0, ""},
    };
    for (const Case& c : cases) {
        auto answer = open_local_file(scope, url(c.file), c.range);
        SCOPED_TRACE(c.file.string() + " " + (c.range ? c.range : "-"));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.offset, c.offset);
        EXPECT_EQ(answer.length, c.length);
        EXPECT_EQ(answer.content_range, c.content_range);
        EXPECT_EQ(answer.fd.valid(), c.status == 200 || c.status == 206);
    }
    auto typed = open_local_file(scope, url(root / "videos" / "a.mp4"), nullptr);
    EXPECT_EQ(typed.content_type, "video/mp4");
    fs::remove_all(root);
}

// What the video preview asks for through the asset scheme and the media
// endpoint is whatever the user picked: only a regular file is answered,
// and nothing else holds the thread that asks, not even a FIFO nobody
// writes to.
TEST(LocalFile, AnswersOnlyRegularFilesAndNeverWaits) {
    qv::testing::ScratchFolder folder("qv-local-file");
    const std::string content(300, 'v');
    for (const qv::testing::PickedPath& picked : qv::testing::make_picked_paths(folder.path(), content)) {
        SCOPED_TRACE(picked.kind);
        qv::shell::AssetScope scope;
        scope.allow_file(picked.path);
        for (const char* range : {static_cast<const char*>(nullptr), "bytes=0-9"}) {
            qv::shell::LocalFileAnswer answer;
            EXPECT_TRUE(qv::testing::returns_unblocked(qv::testing::picked_fifo(folder.path()), [&] {
                answer = open_local_file(scope, "/" + picked.path.string(), range);
            }));
            EXPECT_EQ(answer.status, !picked.readable ? 404 : range ? 206 : 200);
            EXPECT_EQ(answer.size, picked.readable ? content.size() : 0);
        }
    }
}

// The recording the user dropped is exchanged, over and over, for a link to
// a file outside the scope while the preview fetches it: whatever the
// timing, an answer carries the recording's bytes or is refused, never the
// outside file's. The asset scheme and the media endpoint both answer
// through here.
TEST(LocalFile, ARecordingSwappedForALinkNeverServesTheOutsideFile) {
    qv::testing::ScratchFolder folder("qv-local-file-race");
    fs::create_directories(folder / "videos");
    const std::string inside(4096, 'i');
    const std::string outside(4096, 'o');
    qv::testing::write_file(folder / "videos" / "rec.mp4", inside);
    qv::testing::write_file(folder / "secret.mp4", outside);
    fs::create_symlink(folder / "secret.mp4", folder / "videos" / "swap");
    qv::shell::AssetScope scope;
    scope.allow_file(folder / "videos" / "rec.mp4");
    const std::string url = "/" + (folder / "videos" / "rec.mp4").string();

    std::size_t served = 0, outside_served = 0;
    {
        qv::testing::Swapper swapper(folder / "videos", "rec.mp4", "swap", 200000);
        for (int round = 0; round < 3000; ++round) {
            qv::shell::LocalFileAnswer answer = open_local_file(scope, url, round % 2 ? "bytes=0-99" : nullptr);
            if (!answer.fd.valid()) {
                EXPECT_EQ(answer.status, 403);
                continue;
            }
            ++served;
            char head[16];
            ASSERT_EQ(::pread(answer.fd.get(), head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
            if (std::string(head, sizeof head) != inside.substr(0, sizeof head)) ++outside_served;
        }
        EXPECT_GT(swapper.swaps(), 0u);
        EXPECT_EQ(swapper.error(), 0);
    }
    EXPECT_EQ(outside_served, 0u) << "of " << served << " answers";

    // Left as a link, it is refused outright.
    fs::remove(folder / "videos" / "rec.mp4");
    fs::create_symlink(folder / "secret.mp4", folder / "videos" / "rec.mp4");
    EXPECT_EQ(open_local_file(scope, url, nullptr).status, 403);
}
