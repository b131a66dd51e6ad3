/*
 * Runs the sweep over scratch data folders and checks by name which files are gone and which
 * remain. The tests cover the two folders it walks with look-alike names and a file still being
 * written, a data folder that does not exist, and a projects folder that is exchanged for a link
 * while the sweep repeats.
 */
#include "projects/leftover_temps.h"

#include <gtest/gtest.h>

#include "common/pending_file.h"
#include "common/testing/swapper.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::write_file;

// What runs killed mid-write leave in the data folder goes at the next
// start; everything else, and a temporary file a writer still holds, stays.
TEST(LeftoverTemps, OnlyTheAppsOwnAbandonedTemporaryFilesGo) {
    testing::ScratchFolder scratch;
    const std::filesystem::path data = scratch / "data";
    const std::filesystem::path projects = data / "projects";
    std::filesystem::create_directories(projects);
    const char* leftovers[] = {"projects.json.tmp", "temp_edit.json.tmp", "settings.json.tmp", ".qv-aB3dE9.tmp",
                               "projects/1b-a.qvproj.tmp", "projects/.qv-Zz00aa.tmp"};
    // Near misses of the two name forms. ".json.tmp" is nothing but the suffix, and the sweep
    // wants a name longer than that; "projects/a.json.tmp" has the suffix of the data folder,
    // while in projects only ".qvproj.tmp" counts.
    const char* kept[] = {"projects.json",   "temp_edit.json",     "projects.json.bak", "auth.db",
                          "notes.tmp",       ".json.tmp",          "projects/1b-a.qvproj",
                          "projects/x.tmp",  "projects/a.json.tmp"};
    for (const char* name : leftovers) write_file(data / name, std::string(1000, 'x'));
    for (const char* name : kept) write_file(data / name, "kept");
    // Must stay alive across the sweep: the open file it holds is what tells this one from an
    // abandoned file of the same name form.
    Result<PendingFile> being_written = PendingFile::create_named(projects, 0644);
    ASSERT_TRUE(being_written.ok());

    remove_leftover_temps(data);

    for (const char* name : leftovers) EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
    // Counted by name form, since the test does not choose the file's name. The planted
    // ".qv-Zz00aa.tmp" matches too, so 1 also means that it went.
    std::size_t held = 0;
    for (const auto& entry : std::filesystem::directory_iterator(projects)) {
        held += is_pending_file_name(entry.path().filename().string());
    }
    EXPECT_EQ(held, 1u) << "the file being written stays";
}

TEST(LeftoverTemps, AMissingDataFolderIsNoError) {
    testing::ScratchFolder scratch;
    remove_leftover_temps(scratch / "none");
    // The sweep must not create the folder it was asked to clean.
    EXPECT_FALSE(std::filesystem::exists(scratch / "none"));
}

// A projects folder that is a link, or that another process exchanges for
// one while the start sweeps, is never walked: the leftover-looking files
// of the folder it points at all stay.
TEST(LeftoverTemps, AProjectsFolderThatIsOrBecomesALinkIsNotWalked) {
    testing::ScratchFolder scratch;
    const std::filesystem::path data = scratch / "data";
    const std::filesystem::path outside = scratch / "outside";
    std::filesystem::create_directories(data / "projects");
    std::filesystem::create_directories(outside);
    // Each of these names would be removed if it lay in a real projects folder, so one missing
    // file proves that the link was followed.
    const char* outside_files[] = {".qv-aB3dE9.tmp", "1b-a.qvproj.tmp", "notes.qvproj.tmp"};
    for (const char* name : outside_files) write_file(outside / name, "outside");
    const auto all_outside_kept = [&] {
        for (const char* name : outside_files) {
            if (!std::filesystem::exists(outside / name)) return false;
        }
        return true;
    };

    std::filesystem::create_directory_symlink(outside, data / "projects_swap");
    {
        qv::testing::Swapper swapper(data, "projects", "projects_swap", 100000);
        for (int round = 0; round < 2000 && all_outside_kept(); ++round) remove_leftover_temps(data);
        // Without a single exchange the rounds above would have met only the plain folder and
        // shown nothing about links.
        EXPECT_GT(swapper.swaps(), 0u);
        EXPECT_EQ(swapper.error(), 0);
    }
    // The loop stops on its count before looking at the files again, so the last round is checked
    // here.
    EXPECT_TRUE(all_outside_kept());

    std::filesystem::rename(data / "projects", data / "projects_real");
    std::filesystem::rename(data / "projects_swap", data / "projects");
    remove_leftover_temps(data);
    EXPECT_TRUE(all_outside_kept());
}

}  // namespace
}  // namespace qv::projects
