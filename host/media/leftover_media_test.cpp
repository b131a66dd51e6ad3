#include "media/leftover_media.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "media/session_folder.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

class LeftoverMediaTest : public testing::MediaTest {
protected:
    // Dates the entry (not what a link leads to) `hours` back.
    static void age(const fs::path& entry, int hours) {
        const auto then = std::chrono::system_clock::now() - std::chrono::hours(hours);
        const timespec stamp{std::chrono::system_clock::to_time_t(then), 0};
        const timespec both[2] = {stamp, stamp};
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), both, AT_SYMLINK_NOFOLLOW), 0) << entry;
    }
};

TEST_F(LeftoverMediaTest, OldFoldersGoExceptTheAutosavesSessionAndWhatIsNoFolderOfOurs) {
    const fs::path root = ensure_media_root().value();
    const fs::path outside = temp() / "outside";
    fs::create_directories(outside / "screenshots");
    std::ofstream(outside / "screenshots" / "keep.png") << "x";
    const struct {
        const char* name;
        int hours;  // how long ago it last changed
        bool stays;
    } folders[] = {
        {"session_1", 48, true},           // the autosave names it
        {"session_2", 48, false},          // a finished analysis, long ago
        {"session_3", 2, true},            // may be another run's, still in use
        {"project_p1", 30, false},         // a loaded project's copy, made again by the next load
        {"smart_frame_0b1c", 2, false},    // a killed request's scratch
        {"extraction_0b1c", 0, true},      // a request under way
        {"earlier_session_0b1c", 2, false},  // a start killed while it copied an earlier build's session
        {"notes", 48, false},              // a session of any valid id
        {"not.a.session", 48, true},       // no folder the app makes
        {"screenshots", 48, true},         // the pictures of the empty session id
    };
    for (const auto& f : folders) {
        fs::create_directories(root / f.name / "screenshots");
        std::ofstream(root / f.name / "screenshots" / "img_1.png") << "x";
        fs::create_directory_symlink(outside, root / f.name / "screenshots" / "link");
        age(root / f.name / "screenshots" / "img_1.png", f.hours);
        age(root / f.name / "screenshots", f.hours);
        age(root / f.name, f.hours);
    }
    // A link and a file in the root stay, however old.
    fs::create_directory_symlink(outside, root / "session_9");
    age(root / "session_9", 48);
    std::ofstream(root / "session_8") << "x";
    age(root / "session_8", 48);

    remove_leftover_media({"session_1"});
    for (const auto& f : folders) EXPECT_EQ(fs::exists(root / f.name), f.stays) << f.name;
    EXPECT_TRUE(fs::is_symlink(root / "session_9"));
    EXPECT_TRUE(fs::exists(root / "session_8"));
    EXPECT_TRUE(fs::exists(outside / "screenshots" / "keep.png"));
}

TEST_F(LeftoverMediaTest, AFolderWhosePicturesAreRecentStays) {
    const fs::path root = ensure_media_root().value();
    fs::create_directories(root / "session_1" / "screenshots");
    age(root / "session_1", 48);  // only its screenshots folder changed lately
    remove_leftover_media({});
    EXPECT_TRUE(fs::exists(root / "session_1" / "screenshots"));
}

}  // namespace
}  // namespace qv::media
