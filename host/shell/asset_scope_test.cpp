/*
 * Tests the scope on a real folder tree, since resolving symlinks and ".." needs files on disk,
 * and tests URL decoding and Range parsing on plain strings. The tree is built and removed by
 * Fixture, so each scope test must keep its instance alive while it checks paths.
 */
#include "shell/asset_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using qv::shell::AssetScope;

namespace {

struct Fixture {
    // The process id keeps test processes running at the same time out of each other's folders.
    fs::path root = fs::temp_directory_path() / ("qv-scope-" + std::to_string(::getpid()));
    Fixture() {
        // Clears what an earlier run with the same process id may have left; create_symlink would
        // throw if the link already existed.
        fs::remove_all(root);
        fs::create_directories(root / "videos" / "deep");
        fs::create_directories(root / "data");
        fs::create_directories(root / "other");
        std::ofstream(root / "videos" / "a.mp4") << "a";
        std::ofstream(root / "videos" / "deep" / "b.mp4") << "b";
        std::ofstream(root / "other" / "secret.txt") << "s";
        std::ofstream(root / "data" / "auth.db") << "d";
        fs::create_symlink(root / "other" / "secret.txt", root / "videos" / "link.mp4");
    }
    ~Fixture() { fs::remove_all(root); }
};

}  // namespace

TEST(AssetScope, ServesOnlyAddedFilesAndFoldersAndNeverTheDataFolder) {
    Fixture f;
    AssetScope scope(f.root / "data");
    scope.allow_file(f.root / "videos" / "a.mp4");
    scope.allow_folder(f.root / "videos" / "deep");
    // This scope covers the whole tree, so only the denied folder can cause a refusal; the narrow
    // one below tests what lies outside the added entries.
    scope.allow_folder(f.root);  // even a folder around the data folder

    AssetScope narrow(f.root / "data");
    narrow.allow_file(f.root / "videos" / "a.mp4");
    narrow.allow_folder(f.root / "videos" / "deep");

    struct Case {
        fs::path path;
        bool allowed;
    };
    // A missing file in an allowed folder passes, because the part of its path that exists is
    // resolved and the name kept. The "deep2" row would pass wrongly if folders were compared as
    // text prefixes.
    const Case cases[] = {
        {f.root / "videos" / "a.mp4", true},
        {f.root / "videos" / "deep" / "b.mp4", true},
        {f.root / "videos" / "deep" / ".." / "a.mp4", true},
        {f.root / "videos" / "deep" / ".." / ".." / "other" / "secret.txt", false},
        {f.root / "videos" / "link.mp4", false},  // a link out of the scope
        {f.root / "videos" / "deep" / "missing.mp4", true},
        {f.root / "other" / "secret.txt", false},
        {f.root / "videos" / "deep2" / "x.mp4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(narrow.allows(c.path), c.allowed) << c.path;
    EXPECT_FALSE(scope.allows(f.root / "data" / "auth.db"));
    // Shows that allowing the root took effect, so the refusal above comes from the denied folder
    // and not from a missing entry.
    EXPECT_TRUE(scope.allows(f.root / "other" / "secret.txt"));
}

TEST(AssetUrl, DecodesPercentEscapesAndRefusesNul) {
    using qv::shell::asset_url_file_path;
    EXPECT_EQ(asset_url_file_path("/%2Fhome%2Fa%20b.mp4"), fs::path("/home/a b.mp4"));
    EXPECT_EQ(asset_url_file_path("/home/%E5%8B%95%E7%94%BB.mp4"), fs::path("/home/動画.mp4"));
    // Decoding leaves ".." in place; it is removed later, when the scope makes the path canonical.
    EXPECT_EQ(asset_url_file_path("/%2Fa%2F..%2Fb"), fs::path("/a/../b"));
    EXPECT_FALSE(asset_url_file_path("/%2Fa%00b"));
}

TEST(RangeHeader, SingleAndOpenRangesAndUnsatisfiable) {
    using qv::shell::parse_range_header;
    using qv::shell::RangeRequest;
    struct Case {
        const char* header;
        std::uint64_t size;
        RangeRequest kind;
        std::uint64_t first, last;
    };
    // An end past the file is cut to the last byte, 999, but a start at 1000 is already outside
    // and cannot be satisfied. A reversed range or another unit is treated as no range at all.
    const Case cases[] = {
        {"bytes=0-99", 1000, RangeRequest::satisfiable, 0, 99},
        {"bytes=500-", 1000, RangeRequest::satisfiable, 500, 999},
        {"bytes=-100", 1000, RangeRequest::satisfiable, 900, 999},
        {"bytes=900-5000", 1000, RangeRequest::satisfiable, 900, 999},
        {"bytes=0-1,10-20", 1000, RangeRequest::satisfiable, 0, 20},
        {"bytes=1000-", 1000, RangeRequest::unsatisfiable, 0, 0},
        {"bytes=5-1", 1000, RangeRequest::none, 0, 0},
        {"items=0-1", 1000, RangeRequest::none, 0, 0},
    };
    for (const Case& c : cases) {
        qv::shell::ByteRange range{};
        EXPECT_EQ(parse_range_header(c.header, c.size, range), c.kind) << c.header;
        // The range is written only on success, so for other kinds the zeros in the table are
        // fillers and are not compared.
        if (c.kind == RangeRequest::satisfiable) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}
