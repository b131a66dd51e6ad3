#include "shell/http/request_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/testing/scratch_folder.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

// A media folder with one video, next to a folder the page must not reach.
struct Folders {
    qv::testing::ScratchFolder scratch;
    fs::path root = scratch / "media";
    fs::path outside = scratch / "secret.txt";

    Folders() {
        fs::create_directories(root / "session_1");
        qv::testing::write_file(root / "session_1" / "light_video.mp4", "video");
        qv::testing::write_file(outside, "do not send");
        fs::create_symlink(outside, root / "session_1" / "link_out");
        fs::create_symlink(root / "session_1" / "light_video.mp4", root / "link_in");
        fs::create_directory_symlink(scratch.path(), root / "dir_out");
        ::mkfifo((root / "fifo").c_str(), 0600);
    }
};

TEST(OpenBodyFile, OnlyRegularFilesInsideTheMediaFolder) {
    Folders f;
    const std::string root = f.root.string();
    struct Case {
        std::string path;
        std::string error;  // empty: accepted
    };
    const std::string not_inside = "invalid request: the body file is not in the app's media folder: ";
    const std::string not_regular = "invalid request: the body file is not a regular file: ";
    const Case cases[] = {
        {root + "/session_1/light_video.mp4", ""},
        {root + "/link_in", ""},  // a link that stays inside
        {root + "/session_1/../session_1/light_video.mp4", ""},
        {f.outside.string(), not_inside + f.outside.string()},
        {root + "/session_1/link_out", not_inside + root + "/session_1/link_out"},
        {root + "/dir_out/secret.txt", not_inside + root + "/dir_out/secret.txt"},
        {root + "/../secret.txt", not_inside + root + "/../secret.txt"},
        {"session_1/light_video.mp4", not_inside + "session_1/light_video.mp4"},
        {"", not_inside},
        {root, not_inside + root},  // the folder itself
        {root + "/session_1", not_regular + root + "/session_1"},
        {root + "/fifo", not_regular + root + "/fifo"},
        {root + "/missing.mp4",
         "invalid request: cannot open the body file " + root + "/missing.mp4: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = open_body_file(f.root, c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(file) << file.message();
            EXPECT_EQ((*file)->size(), 5u);
        } else {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.message(), c.error);
        }
    }
}

TEST(RequestBody, ReadsItsPartsInTurnFromAnyOffset) {
    Folders f;
    auto file = open_body_file(f.root, (f.root / "session_1" / "light_video.mp4").string());
    ASSERT_TRUE(file);
    std::vector<RequestBody::Part> parts;
    parts.emplace_back(Bytes{'<', '<'});
    parts.emplace_back(*file);
    parts.emplace_back(Bytes{});
    parts.emplace_back(Bytes{'>'});
    const RequestBody body(std::move(parts));
    EXPECT_EQ(body.size(), 8u);
    const std::string whole = "<<video>";
    // Every start and every piece size, as curl may ask after a rewind.
    for (size_t start = 0; start <= whole.size(); ++start) {
        for (size_t piece = 1; piece <= 4; ++piece) {
            std::string got;
            std::uint64_t offset = start;
            for (;;) {
                std::uint8_t buffer[4];
                auto n = body.read_at(offset, buffer, piece);
                ASSERT_TRUE(n) << n.message();
                if (*n == 0) break;
                got.append(reinterpret_cast<const char*>(buffer), *n);
                offset += *n;
            }
            EXPECT_EQ(got, whole.substr(start)) << "from " << start << " by " << piece;
        }
    }
}

TEST(RequestBody, AFileThatShrankIsAnError) {
    Folders f;
    const fs::path video = f.root / "session_1" / "light_video.mp4";
    auto file = open_body_file(f.root, video.string());
    ASSERT_TRUE(file);
    std::vector<RequestBody::Part> parts;
    parts.emplace_back(*file);
    const RequestBody body(std::move(parts));
    fs::resize_file(video, 2);
    auto all = body.to_bytes();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.message(), "the body file got shorter while it was sent");
}

}  // namespace
}  // namespace qv::shell
