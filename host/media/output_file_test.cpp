#include "media/output_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/testing/scratch_folder.h"
#include "common/testing/swapper.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

using qv::testing::read_file;
using qv::testing::write_file;

struct Folders {
    qv::testing::ScratchFolder scratch{"qv-output-file"};
    OpenedFolder from, to;
    fs::path outside;
    Folders() {
        fs::create_directories(scratch / "from");
        fs::create_directories(scratch / "to");
        outside = scratch / "outside.png";
        write_file(outside, "outside");
        from = open_folder(scratch / "from");
        to = open_folder(scratch / "to");
    }
    fs::path output() const { return from.pinned() / "out.png"; }
};

// A name is made before the side program runs, so nothing can be waiting
// under it: a second reservation, or one over a planted link, is refused
// and the link's target is left alone.
TEST(OutputFile, AReservedNameIsANewEmptyFileAndNeverALinkFollowed) {
    Folders f;
    ASSERT_EQ(reserve_output(f.output()), std::nullopt);
    EXPECT_EQ(fs::file_size(f.scratch / "from" / "out.png"), 0u);
    EXPECT_NE(reserve_output(f.output()), std::nullopt);
    fs::create_symlink(f.outside, f.scratch / "from" / "planted.png");
    EXPECT_NE(reserve_output(f.from.pinned() / "planted.png"), std::nullopt);
    EXPECT_EQ(read_file(f.outside), "outside");
    ASSERT_EQ(reserve_numbered_outputs((f.from.pinned() / "p").string(), 3), std::nullopt);
    for (const char* name : {"p1.png", "p2.png", "p3.png"}) EXPECT_TRUE(fs::is_regular_file(f.scratch / "from" / name));
    EXPECT_FALSE(fs::exists(f.scratch / "from" / "p4.png"));
}

// What the side program left under the output's name: only a regular file
// it wrote moves; nothing written moves nothing; anything else fails and
// is removed, and no link's target is touched.
TEST(OutputFile, OnlyAWrittenRegularFileMoves) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& output, const fs::path& outside)> leave;
        bool ok, moved;
    };
    const Case cases[] = {
        {"a written file", [](const fs::path& o, const fs::path&) { write_file(o, "picture"); }, true, true},
        {"an empty file", [](const fs::path& o, const fs::path&) { write_file(o, ""); }, true, false},
        {"nothing", [](const fs::path&, const fs::path&) {}, true, false},
        {"a link", [](const fs::path& o, const fs::path& out) { fs::create_symlink(out, o); }, false, false},
        {"a FIFO", [](const fs::path& o, const fs::path&) { ASSERT_EQ(::mkfifo(o.c_str(), 0600), 0); }, false, false},
        {"a folder", [](const fs::path& o, const fs::path&) { fs::create_directory(o); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folders f;
        write_file(f.scratch / "to" / "id.png", "before");
        c.leave(f.scratch / "from" / "out.png", f.outside);
        EXPECT_EQ(is_written_output(f.output()), c.ok && c.moved);
        if (!c.ok) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.scratch / "from" / "out.png"))) << "removed";
            c.leave(f.scratch / "from" / "out.png", f.outside);
        }
        Result<bool> moved = move_output(f.output(), f.to, "id.png");
        ASSERT_EQ(moved.ok(), c.ok) << (moved.ok() ? "" : moved.message());
        if (c.ok) {
            EXPECT_EQ(*moved, c.moved);
        } else {
            EXPECT_EQ(moved.message(), kOutputNotRegular);
        }
        EXPECT_EQ(read_file(f.scratch / "to" / "id.png"), c.moved ? "picture" : "before");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.scratch / "to" / "id.png")));
        EXPECT_EQ(read_file(f.outside), "outside");
        if (!c.ok) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.scratch / "from" / "out.png"))) << "removed";
        }
    }
}

// Puts a regular file or the link back under a name the move took away,
// never writing through a link the swapper put there meanwhile.
void put_back(const fs::path& file, const fs::path& link_target) {
    if (link_target.empty()) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "picture", 7), 7);
            ::close(fd);
        }
    } else {
        (void)::symlink(link_target.c_str(), file.c_str());
    }
}

// The output is exchanged for a link, over and over, while it is checked
// and moved: whatever the timing, what arrives in the target folder is a
// regular file that was written, never the link.
TEST(OutputFile, AnOutputSwappedForALinkNeverMovesTheLink) {
    Folders f;
    const fs::path plain = f.scratch / "from" / "out.png";
    const fs::path other = f.scratch / "from" / "swap";
    put_back(plain, {});
    put_back(other, f.outside);
    std::size_t moved = 0, refused = 0, links = 0;
    {
        qv::testing::Swapper swapper(f.scratch / "from", "out.png", "swap", 200000);
        for (int round = 0; round < 2000; ++round) {
            Result<bool> taken = move_output(f.output(), f.to, "id.png");
            ++(taken.ok() && *taken ? moved : refused);
            const auto arrived = fs::symlink_status(f.scratch / "to" / "id.png");
            if (fs::exists(arrived) && !fs::is_regular_file(arrived)) ++links;
            // Whichever went, it comes back: the file under one name, the link under the other.
            const bool link_left = fs::is_symlink(fs::symlink_status(plain)) || fs::is_symlink(fs::symlink_status(other));
            put_back(fs::exists(fs::symlink_status(plain)) ? other : plain, link_left ? fs::path() : f.outside);
        }
        EXPECT_GT(swapper.swaps(), 0u);
        EXPECT_EQ(swapper.error(), 0);
    }
    EXPECT_GT(moved, 0u);
    EXPECT_EQ(links, 0u) << moved << " moved, " << refused << " refused";
    EXPECT_EQ(read_file(f.outside), "outside");
}

}  // namespace
}  // namespace qv::media
