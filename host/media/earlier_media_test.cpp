/*
 * Plants session folders where earlier builds left them, runs bring_over_earlier_sessions and
 * checks what reached the media root. The fixture points TMPDIR at a folder of its own before each
 * test, because the code under test looks up the temporary folder during the call. A table of
 * cases covers the copy from there; further tests cover the move from the shared folder, a session
 * that is already present and a root owned by another user.
 */
#include "media/earlier_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "media/session_folder.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// comparison and not as an exception.
std::string content_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class EarlierMediaTest : public testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // Stays empty when TMPDIR was not set, so that TearDown can tell unset from set to an
        // empty value.
        if (const char* was = std::getenv("TMPDIR")) saved_tmpdir_ = was;
        fs::create_directories(temp() / "tmp");
        ::setenv("TMPDIR", (temp() / "tmp").c_str(), 1);
    }
    void TearDown() override {
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        MediaTest::TearDown();
    }
    // Where the earlier build kept its media.
    fs::path earlier_root() const { return temp() / "tmp" / ("quorvalent-" + std::to_string(::geteuid())); }
    fs::path earlier_session(const std::string& id) const { return earlier_root() / "Quorvalent" / id; }

    // A session as the earlier build left it: a picture, a candidate and
    // the audio for upload.
    void plant_earlier_session(const std::string& id) {
        const fs::path session = earlier_session(id);
        fs::create_directories(session / "screenshots");
        // create_directories leaves a mode that depends on the umask, and open_earlier_root
        // refuses a root with any group or other bit set.
        fs::permissions(earlier_root(), fs::perms::owner_all, fs::perm_options::replace);
        // Larger than copy_file's buffer of 65536 bytes, so the copy needs at least four reads and
        // its loop is tested, not just one pass.
        std::ofstream(session / "screenshots" / "img_1.png", std::ios::binary) << std::string(200000, '\x89');
        std::ofstream(session / "screenshots" / "img_1_candidate_2.png") << "candidate";
        std::ofstream(session / "audio.mp3") << "audio";
    }

private:
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(EarlierMediaTest, TheAutosavesSessionIsCopiedFromTheEarlierRootOnlyWhenItIsSafeAndNeeded) {
    const fs::path outside = temp() / "outside";
    fs::create_directories(outside);
    // The text "outside" marks this file: finding it in any copied file means that a link was
    // followed.
    std::ofstream(outside / "secrepng") << "outside";
    const struct {
        const char* name;
        std::function<void()> plant;
        // Whether the session's folder appears in the media root at all; it may arrive with some
        // of its entries left behind.
        bool copied;
    } cases[] = {
        {"the session under the earlier root", [&] { plant_earlier_session("s1"); }, true},
        {"no such session there", [&] { plant_earlier_session("other"); }, false},
        {"no earlier root at all", [] {}, false},
        {"a link and a FIFO planted beside the pictures",
         [&] {
             plant_earlier_session("s1");
             fs::create_symlink(outside / "secrepng", earlier_session("s1") / "screenshots" / "img_9.png");
             fs::create_directory_symlink(outside, earlier_session("s1") / "screenshots" / "nested");
             // Nothing writes to these FIFOs, so a plain blocking open for reading would hang the
             // test. One lies among the pictures and one at the session's top level, as
             // copy_folder handles both levels.
             ASSERT_EQ(::mkfifo((earlier_session("s1") / "screenshots" / "img_8.png").c_str(), 0600), 0);
             ASSERT_EQ(::mkfifo((earlier_session("s1") / "light_video.mp4").c_str(), 0600), 0);
         },
         true},
        {"the earlier root open to others",
         [&] {
             plant_earlier_session("s1");
             fs::permissions(earlier_root(), fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                             fs::perm_options::replace);
         },
         false},
        {"the earlier root a link to a folder of the same shape",
         [&] {
             plant_earlier_session("s1");
             // The renamed folder keeps its owner and its mode of 0700, so being reached through a
             // link is the only thing that can rule it out.
             fs::rename(earlier_root(), temp() / "elsewhere");
             fs::create_directory_symlink(temp() / "elsewhere", earlier_root());
         },
         false},
        {"the earlier screenshots folder a link",
         [&] {
             fs::create_directories(earlier_session("s1"));
             fs::permissions(earlier_root(), fs::perms::owner_all, fs::perm_options::replace);
             // The link is skipped but the session is still renamed into place, so an empty
             // session folder is the expected result.
             fs::create_directory_symlink(outside, earlier_session("s1") / "screenshots");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders. remove_all deletes a link without following it, so
        // the folder that the link case moved to "elsewhere" has to be removed by itself.
        fs::remove_all(temp() / "tmp");
        fs::remove_all(temp() / "elsewhere");
        fs::remove_all(media_root());
        fs::create_directories(temp() / "tmp");
        c.plant();
        bring_over_earlier_sessions({"s1"});
        const fs::path session = media_root() / "s1";
        EXPECT_EQ(fs::exists(session), c.copied);
        // Whatever the outcome, no staging folder may stay behind under its scratch name.
        for (const fs::path& entry : fs::directory_iterator(media_root())) {
            EXPECT_EQ(entry.filename().string().rfind(kEarlierSessionPrefix, 0), std::string::npos) << entry;
        }
        if (!c.copied) continue;
        // symlink_status does not follow links, so this is false for the case whose screenshots
        // folder is a link, and the picture checks are left out there.
        const bool had_pictures = fs::is_directory(fs::symlink_status(earlier_session("s1") / "screenshots"));
        if (had_pictures) {
            EXPECT_EQ(content_of(session / "screenshots" / "img_1.png"), std::string(200000, '\x89'));
            EXPECT_EQ(content_of(session / "screenshots" / "img_1_candidate_2.png"), "candidate");
            EXPECT_EQ(content_of(session / "audio.mp3"), "audio");
            // The earlier copy stays as it was.
            EXPECT_TRUE(fs::exists(earlier_session("s1") / "screenshots" / "img_1.png"));
        }
        for (const fs::path& entry : fs::recursive_directory_iterator(session)) {
            EXPECT_FALSE(fs::is_symlink(entry)) << entry;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)) || fs::is_directory(fs::symlink_status(entry)))
                << entry;
            if (fs::is_regular_file(fs::symlink_status(entry))) {
                EXPECT_NE(content_of(entry), "outside") << entry;
            }
        }
        EXPECT_FALSE(fs::exists(session / "screenshots" / "nested"));
    }
}

// Since each data folder keeps its media apart, a session of the folder
// all of them shared moves in whole, before the temporary folder's copy is
// looked for; what the autosave does not name stays for its own folder.
TEST_F(EarlierMediaTest, TheSharedFoldersSessionMovesIntoTheDataFoldersOwn) {
    const char* was = std::getenv("XDG_STATE_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // below.
    const std::optional<std::string> saved_state = was ? std::optional<std::string>(was) : std::nullopt;
    ::unsetenv("QV_MEDIA_TEMP_DIR");
    ::setenv("XDG_STATE_HOME", (temp() / "state").c_str(), 1);
    // The order matters: asked before a data folder is named, ensure_media_root gives the shared
    // root; asked afterwards, it gives that data folder's own.
    const fs::path shared = ensure_media_root().value();
    keep_media_of_data_folder("folder_0123456789abcdef");
    const fs::path own = ensure_media_root().value();
    for (const char* id : {"s1", "s2"}) {
        fs::create_directories(shared / id / "screenshots");
        std::ofstream(shared / id / "screenshots" / "img_1.png") << "shared " << id;
    }
    // s1 now lies in both old places with different pictures, so the content read at the end tells
    // which one was used.
    plant_earlier_session("s1");
    plant_earlier_session("s3");
    // s2 is left out on purpose, and s4 is named but exists nowhere.
    bring_over_earlier_sessions({"s1", "s3", "s4"});
    const struct {
        const char* id;
        bool in_own;  // in the data folder's own root after the start
        bool left_in_shared;
    } cases[] = {
        {"s1", true, false},   // in the shared folder: moved, not copied from the temporary one
        {"s2", false, true},   // another data folder's: stays for that one
        {"s3", true, false},   // only in the temporary folder: copied from there
        {"s4", false, false},  // nowhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(fs::exists(own / c.id), c.in_own);
        EXPECT_EQ(fs::exists(shared / c.id), c.left_in_shared);
    }
    EXPECT_EQ(content_of(own / "s1" / "screenshots" / "img_1.png"), "shared s1");
    EXPECT_EQ(content_of(own / "s3" / "screenshots" / "img_1.png"), std::string(200000, '\x89'));
    keep_media_of_data_folder("");
    if (saved_state) ::setenv("XDG_STATE_HOME", saved_state->c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

// The planted session has an audio file that the present one lacks, so its absence afterwards
// shows that the two were not merged.
TEST_F(EarlierMediaTest, ASessionTheMediaRootHoldsIsLeftAsItIs) {
    plant_earlier_session("s1");
    const fs::path session = ensure_session_dir("s1").value();
    fs::create_directories(session / "screenshots");
    std::ofstream(session / "screenshots" / "img_1.png") << "newer";
    bring_over_earlier_sessions({"s1"});
    EXPECT_EQ(content_of(session / "screenshots" / "img_1.png"), "newer");
    EXPECT_FALSE(fs::exists(session / "audio.mp3"));
}

TEST_F(EarlierMediaTest, AnEarlierRootOfAnotherUserIsNotRead) {
    plant_earlier_session("s1");
    // Only root may give a folder away, so the test is skipped for other users. The mode stays
    // 0700, which leaves the owner as the one reason to refuse; root could read the folder
    // regardless.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to give the folder away";
    ASSERT_EQ(::chown(earlier_root().c_str(), 4242, 4242), 0);
    bring_over_earlier_sessions({"s1"});
    EXPECT_FALSE(fs::exists(media_root() / "s1"));
}

}  // namespace
}  // namespace qv::media
