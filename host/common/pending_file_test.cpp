/*
 * Runs the same checks over both ways of making a pending file, listed in kWays, in real folders.
 * Tests that place a file then compare the whole set of names in the folder, so a temporary file
 * left behind fails them just as wrong content does. The leftover of a killed run comes from a
 * forked child that ends without cleaning up, since the destructor would otherwise remove it.
 */
#include "common/pending_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "common/files.h"
#include "common/testing/scratch_folder.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using Create = std::function<Result<PendingFile>(const fs::path&)>;

// The first way still ends up with a named file where the folder cannot hold unnamed ones; the
// second forces the named path, so that it is tested wherever the tests run.
const struct Way {
    const char* name;
    Create create;
} kWays[] = {
    {"unnamed where possible", [](const fs::path& f) { return PendingFile::create(f, 0644); }},
    {"named", [](const fs::path& f) { return PendingFile::create_named(f, 0644); }},
};

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Returns the text of the first error, or an empty string, so that a failed comparison shows the
// reason. An early return destroys the pending file and with it the temporary one.
std::string write_through(const Way& way, const fs::path& target, const std::string& text) {
    Result<PendingFile> file = way.create(target.parent_path());
    if (!file) return file.message();
    if (auto failure = write_all(file->fd(), text)) return *failure;
    if (auto failure = file->flush()) return *failure;
    if (auto failure = file->place(target)) return *failure;
    return "";
}

// A name of the longest length a folder takes still gets its file: the
// temporary one never borrows the target's name.
TEST(PendingFile, WritesNamesOfTheLongestLegalLengthAndLeavesNothingElse) {
    std::string japanese;
    // Each character takes three bytes in UTF-8, so with ".pdf" the name has 82 * 3 + 4 = 250
    // bytes. The next one has 251 + 4 = 255, the usual Linux limit, which leaves no room to append
    // a suffix.
    for (int i = 0; i < 82; ++i) japanese += "業";
    const std::string names[] = {japanese + ".pdf", std::string(251, 'n') + ".pdf", "short.json"};
    for (const Way& way : kWays) {
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(way.name) + ": " + std::to_string(name.size()) + " bytes");
            testing::ScratchFolder scratch("qv-pending");
            const fs::path target = scratch.path() / name;
            ASSERT_EQ(write_through(way, target, "first"), "");
            // The first write found the name free, where an unnamed file needs just a link; now it
            // must go through a staged name and a rename.
            ASSERT_EQ(write_through(way, target, "second"), "") << "over a file already there";
            EXPECT_EQ(testing::read_file(target), "second");
            EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{name});
        }
    }
}

TEST(PendingFile, OneNeverPlacedLeavesNothing) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        testing::ScratchFolder scratch("qv-pending");
        {
            Result<PendingFile> file = way.create(scratch.path());
            ASSERT_TRUE(file.ok()) << file.message();
            ASSERT_FALSE(write_all(file->fd(), "unfinished"));
        }
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
}

// What a run killed while writing leaves, as the next run finds it.
fs::path leftover_of_killed_writer(const fs::path& folder) {
    pid_t child = ::fork();
    if (child == 0) {
        // The named way, because an unnamed file would vanish with the child and leave nothing to
        // find.
        Result<PendingFile> file = PendingFile::create_named(folder, 0644);
        ::_exit(file && !write_all(file->fd(), "half") ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 0 means the child exited by itself with code 0, so creating and writing both worked.
    EXPECT_EQ(status, 0);
    // The folder must have been empty before the call, or the one name found could not be taken
    // for the leftover.
    std::set<std::string> names = names_in(folder);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? fs::path() : folder / *names.begin();
}

// The folder is held from the start: one renamed away while the file is
// written still gets it, and whatever took its path gets nothing, neither
// the file nor a leftover.
TEST(PendingFile, LandsInTheFolderItWasMadeInWhateverThePathBecomes) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        testing::ScratchFolder scratch("qv-pending");
        fs::create_directory(scratch / "out");
        Result<PendingFile> file = way.create(scratch / "out");
        ASSERT_TRUE(file.ok()) << file.message();
        ASSERT_FALSE(write_all(file->fd(), "manual"));
        ASSERT_FALSE(file->flush());
        fs::rename(scratch / "out", scratch / "moved");
        // The old path now leads to a new, empty folder, while the pending file still holds the
        // descriptor of the renamed one.
        fs::create_directory(scratch / "out");
        ASSERT_FALSE(file->place(scratch / "out" / "manual.pdf"));
        EXPECT_EQ(testing::read_file(scratch / "moved" / "manual.pdf"), "manual");
        EXPECT_EQ(names_in(scratch / "moved"), std::set<std::string>{"manual.pdf"});
        EXPECT_TRUE(names_in(scratch / "out").empty());
    }
}

TEST(PendingFile, ALeftoverIsToldFromAFileBeingWritten) {
    testing::ScratchFolder scratch("qv-pending");
    const fs::path leftover = leftover_of_killed_writer(scratch.path());
    EXPECT_TRUE(is_pending_file_name(leftover.filename().string()));
    // A minimum age of 0 leaves the lock to decide, and the child's lock ended with the child.
    EXPECT_TRUE(is_abandoned_file(leftover, std::chrono::seconds(0)));
    EXPECT_FALSE(is_abandoned_file(leftover, std::chrono::seconds(600))) << "too young to be sure";

    // Has to outlive the loop, as its open descriptor holds the lock.
    Result<PendingFile> writing = PendingFile::create_named(scratch.path(), 0644);
    ASSERT_TRUE(writing.ok());
    for (const std::string& name : names_in(scratch.path())) {
        if (scratch.path() / name == leftover) continue;
        EXPECT_FALSE(is_abandoned_file(scratch.path() / name, std::chrono::seconds(0))) << "held by its writer";
    }
}

TEST(PendingFile, OnlyItsOwnShortNamesCount) {
    // The refused names have a random part of five or seven characters, no leading dot, a '-'
    // outside the alphabet, a wrong suffix or another form altogether.
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {".qv-aZ09xy.tmp", true},  {".qv-aZ09x.tmp", false}, {".qv-aZ09xyz.tmp", false},
        {"qv-aZ09xy.tmp", false},  {".qv-aZ-9xy.tmp", false}, {".qv-aZ09xy.tmq", false},
        {"projects.json.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_pending_file_name(c.name), c.own) << c.name;
}

TEST(PendingFile, APlaceForANewFileNeverTakesANameInUse) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        qv::testing::ScratchFolder scratch;
        qv::testing::write_file(scratch / "taken.png", "old");
        // The link dangles: a write through it would create "elsewhere", whose absence is checked
        // below.
        fs::create_symlink(scratch / "elsewhere", scratch / "link.png");
        const struct {
            const char* target;
            bool placed;
        } cases[] = {{"free.png", true}, {"taken.png", false}, {"link.png", false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            // A fresh file for each target, since a named one is used up even when placing fails.
            Result<PendingFile> file = way.create(scratch.path());
            ASSERT_TRUE(file) << file.message();
            ASSERT_FALSE(write_all(file->fd(), "new"));
            bool taken = false;
            const std::optional<std::string> failure = file->place_new(scratch / c.target, &taken);
            EXPECT_EQ(!failure, c.placed);
            EXPECT_EQ(taken, !c.placed);
        }
        EXPECT_EQ(qv::testing::read_file(scratch / "free.png"), "new");
        EXPECT_EQ(qv::testing::read_file(scratch / "taken.png"), "old");
        EXPECT_TRUE(fs::is_symlink(scratch / "link.png"));
        EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
        // No temporary file stays behind, placed or not.
        EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{"free.png", "link.png", "taken.png"}));
    }
}

}  // namespace
}  // namespace qv
