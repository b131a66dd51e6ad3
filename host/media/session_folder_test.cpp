/*
 * Checks how the media root, the session folders and the files below them are made, found and
 * refused, using real folders, links and FIFOs in a scratch folder. Each test first puts the disk
 * into some state, then calls the folder functions and compares the returned path, the exact
 * message and what now lies on disk. Where a link is planted, the messages or the folder it leads
 * to show that it was not followed. The last test works on process-wide state, the environment and
 * the data folder's key, so it puts both back before its final checks.
 */
#include "media/session_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "common/files.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

// media_root() is the folder "Quorvalent"; the root whose mode, owner and kind matter is its
// parent, hence the many parent_path() calls below.
class SessionFolderTest : public qv::media::testing::MediaTest {
protected:
    // lstat describes the entry itself, so a link in place of the folder is not followed. The mask
    // drops the file type and keeps the permission bits; the struct starts zeroed, so a path that
    // is not there gives 0 and fails a comparison with 0700.
    mode_t mode_of(const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(SessionFolderTest, CreatesThePrivateRootAndKeepsExistingFiles) {
    auto session = qv::media::ensure_session_dir("session_1734300000000");
    ASSERT_TRUE(session) << session.message();
    EXPECT_EQ(*session, media_root() / "session_1734300000000");
    EXPECT_TRUE(fs::is_directory(*session));
    EXPECT_EQ(mode_of(media_root().parent_path()), 0700u);

    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the session is opened a second time.
    std::ofstream(*session / "audio.mp3") << "kept";
    // This call passes through the existing session folder; if it made that folder anew instead of
    // reusing it, audio.mp3 would be gone.
    auto again = qv::media::ensure_screenshots_dir("session_1734300000000");
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(*again, *session / "screenshots");
    EXPECT_TRUE(fs::is_directory(*again));
    EXPECT_TRUE(fs::exists(*session / "audio.mp3"));
}

// An empty id is accepted and adds no level to the path, so the answer is "Quorvalent" itself and
// not its parent.
TEST_F(SessionFolderTest, EmptyIdIsTheMediaRootItself) {
    auto session = qv::media::ensure_session_dir("");
    ASSERT_TRUE(session) << session.message();
    EXPECT_EQ(*session, media_root());
}

TEST_F(SessionFolderTest, InvalidIdsCreateNothing) {
    // The ids cover a parent reference, both kinds of slash, a colon and a space; the refused id
    // is repeated unchanged at the end of the message.
    for (const char* id : {"..", "a/b", "a\\b", "c:", "a b", "../escape"}) {
        auto session = qv::media::ensure_session_dir(id);
        ASSERT_FALSE(session) << id;
        EXPECT_EQ(session.message(), std::string("不正な session_id です: ") + id);
        EXPECT_FALSE(qv::media::ensure_screenshots_dir(id)) << id;
    }
    // Not even the root exists afterwards, so an id has to be judged before any folder is made.
    EXPECT_FALSE(fs::exists(media_root().parent_path()));
}

TEST_F(SessionFolderTest, RootIsTightenedOrRefused) {
    fs::path root = media_root().parent_path();
    // The mode given here depends on the umask; the chmod that follows does not, so the root
    // starts open to everyone on any machine.
    fs::create_directories(root);
    ::chmod(root.c_str(), 0777);
    ASSERT_TRUE(qv::media::ensure_session_dir("s1"));
    // A root of the user's own with too wide a mode is not an error: it is narrowed to 0700 and
    // used.
    EXPECT_EQ(mode_of(root), 0700u);

    // A link in place of the root could send our files anywhere.
    fs::remove_all(root);
    fs::path elsewhere = temp() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root);
    auto linked = qv::media::ensure_session_dir("s1");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.message(), "一時ディレクトリの作成に失敗しました: " + root.string() + " is a symbolic link");
    // Had the link been followed, "Quorvalent" would now lie in this folder; the refusal must come
    // before anything is made.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SessionFolderTest, RootOwnedBySomeoneElseIsRefused) {
    // Only a privileged user may give a folder away, so the test is skipped for ordinary users.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
    fs::path root = media_root().parent_path();
    fs::create_directories(root);
    // The test runs as user 0 here, so 65534 is a different owner.
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    auto session = qv::media::ensure_session_dir("s1");
    ASSERT_FALSE(session);
    EXPECT_NE(session.message().find("belongs to another user"), std::string::npos) << session.message();
}

TEST_F(SessionFolderTest, LinkInPlaceOfASessionFolderIsRefused) {
    ASSERT_TRUE(qv::media::ensure_media_root());
    fs::path elsewhere = temp() / "elsewhere";
    fs::create_directories(elsewhere);
    // The link leads to a folder that exists, so the call fails because of the link and not
    // because of a missing target.
    fs::create_directory_symlink(elsewhere, media_root() / "session_1");
    EXPECT_FALSE(qv::media::ensure_session_dir("session_1"));
    std::ofstream(media_root() / "session_2") << "a file";
    EXPECT_FALSE(qv::media::ensure_session_dir("session_2"));
}

TEST_F(SessionFolderTest, AMediaFileIsReachedFromTheRootFollowingNoLink) {
    const fs::path root = qv::media::ensure_media_root().value();
    fs::create_directories(root / "session_1");
    // The content is five bytes long, which the size check in the loop counts on.
    std::ofstream(root / "session_1" / "light_video.mp4") << "video";
    const fs::path outside = temp() / "secret.txt";
    std::ofstream(outside) << "do not send";
    fs::create_symlink(outside, root / "session_1" / "link_out");
    // This target is a good file inside the root, so its refusal shows that being a link is
    // enough.
    fs::create_symlink(root / "session_1" / "light_video.mp4", root / "link_in");
    // temp() holds secret.txt, so "dir_out/secret.txt" names a file that exists; here the link is
    // a folder on the way, not the last part.
    fs::create_directory_symlink(temp(), root / "dir_out");
    ::mkfifo((root / "fifo").c_str(), 0600);
    const std::string r = root.string();
    const std::string outside_root = qv::kOutsideFolder;
    const std::string not_regular = qv::kNotRegularFile;
    // A doubled slash is harmless, but ".." counts as outside even where it leads back in, as do
    // relative paths and the root itself. A missing folder and a missing file give the same system
    // text.
    const struct {
        std::string path;
        std::string error;  // empty: opened
    } cases[] = {
        {r + "/session_1/light_video.mp4", ""},
        {r + "//session_1/light_video.mp4", ""},
        // A link is no file of the folder, wherever it leads.
        {r + "/link_in", not_regular},
        {r + "/session_1/link_out", not_regular},
        {r + "/dir_out/secret.txt", not_regular},
        {r + "/session_1/../session_1/light_video.mp4", outside_root},
        {r + "/../secret.txt", outside_root},
        {outside.string(), outside_root},
        {"session_1/light_video.mp4", outside_root},
        {"", outside_root},
        {r, outside_root},
        {r + "/session_1", not_regular},
        {r + "/fifo", not_regular},  // refused without waiting for a writer
        {r + "/missing.mp4", qv::os_error_text(ENOENT)},
        {r + "/missing/light_video.mp4", qv::os_error_text(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const qv::OpenedFile file = qv::media::open_media_file(c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(file.ok()) << file.error;
            EXPECT_EQ(file.size, 5u);
        } else {
            EXPECT_FALSE(file.ok());
            EXPECT_EQ(file.error, c.error);
        }
    }
}

TEST_F(SessionFolderTest, DefaultRootIsPerUserInTheStateFolderThatOutlivesARestart) {
    // The state and home folders move into this test's scratch folder, so
    // the root made goes with them and a real one stays untouched. The
    // system's temporary folder is emptied at boot, so it plays no part.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"XDG_STATE_HOME", "HOME", "TMPDIR", "QV_MEDIA_TEMP_DIR"}) {
        const char* value = std::getenv(name);
        // The value is copied because a later setenv may invalidate the pointer from getenv. An
        // unset variable is kept as nullopt, apart from one set to an empty text.
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("TMPDIR", (temp() / "tmp").c_str(), 1);
    // The rows below hold c_str() pointers into this string and the next, so both must outlive the
    // table.
    const std::string state = (temp() / "state").string();
    const std::string override_dir = (temp() / "override").string();
    const fs::path in_state = temp() / "state" / "quorvalent" / "media";
    const fs::path in_home = temp() / "home" / ".local" / "state" / "quorvalent" / "media";
    const struct {
        const char* state;       // XDG_STATE_HOME; null: unset
        const char* key;         // the data folder's key; null: none given
        const char* override_dir;  // QV_MEDIA_TEMP_DIR; null: unset
        fs::path root;           // the per-user root, made 0700
        fs::path media;          // the folder of the sessions
        fs::path shared;         // where all data folders kept their sessions before; empty: this run's own
    } cases[] = {
        {state.c_str(), nullptr, nullptr, in_state, in_state / "Quorvalent", {}},
        {nullptr, nullptr, nullptr, in_home, in_home / "Quorvalent", {}},
        {"relative/state", nullptr, nullptr, in_home, in_home / "Quorvalent", {}},  // not absolute: ignored
        // Each data folder's sessions apart from every other's.
        {state.c_str(), "folder_0123456789abcdef", nullptr, in_state, in_state / "folder_0123456789abcdef" / "Quorvalent",
         in_state / "Quorvalent"},
        {state.c_str(), "folder_fedcba9876543210", nullptr, in_state, in_state / "folder_fedcba9876543210" / "Quorvalent",
         in_state / "Quorvalent"},
        {nullptr, "folder_0123456789abcdef", nullptr, in_home, in_home / "folder_0123456789abcdef" / "Quorvalent",
         in_home / "Quorvalent"},
        {state.c_str(), "../escape", nullptr, in_state, in_state / "Quorvalent", {}},  // no folder name: not taken
        // The override names this run's folder itself.
        {state.c_str(), "folder_0123456789abcdef", override_dir.c_str(), temp() / "override",
         temp() / "override" / "Quorvalent", {}},
        {state.c_str(), "folder_0123456789abcdef", "relative/override", in_state,
         in_state / "folder_0123456789abcdef" / "Quorvalent", in_state / "Quorvalent"},
    };
    ::setenv("HOME", (temp() / "home").c_str(), 1);
    // Failures are collected instead of asserted, so the loop runs to its end and the environment
    // is put back whatever goes wrong.
    std::vector<std::string> failures;
    for (const auto& c : cases) {
        if (c.state) ::setenv("XDG_STATE_HOME", c.state, 1); else ::unsetenv("XDG_STATE_HOME");
        if (c.override_dir) ::setenv("QV_MEDIA_TEMP_DIR", c.override_dir, 1); else ::unsetenv("QV_MEDIA_TEMP_DIR");
        // Clears the key of the row before. The row with "../escape" needs this: that key is not
        // taken, so without the reset the earlier folder's key would still apply and the sessions
        // would not lie directly in "Quorvalent".
        qv::media::keep_media_of_data_folder("");
        if (c.key) qv::media::keep_media_of_data_folder(c.key);
        // The shared folder is never made by the call that opens it, so it is made here; `missing`
        // then means that it is this run's own folder, not that it is absent.
        fs::create_directories(in_state / "Quorvalent");
        fs::create_directories(in_home / "Quorvalent");
        auto root = qv::media::ensure_media_root();
        auto shared = qv::media::open_shared_media_root();
        if (!root) failures.push_back(root.message());
        else if (*root != c.media) failures.push_back(root->string());
        else if (mode_of(c.root) != 0700u) failures.push_back("mode of " + c.root.string());
        // An empty c.shared expects `missing` to be set, a filled one expects it unset; the path
        // is compared only when a folder was opened.
        if (!shared) failures.push_back(shared.message());
        else if (c.shared.empty() != shared->missing || (shared->ok() && shared->named != c.shared)) {
            failures.push_back("shared " + shared->named.string() + " for " + c.media.string());
        }
    }
    qv::media::keep_media_of_data_folder("");
    for (const Saved& s : saved) {
        if (s.value) ::setenv(s.name, s.value->c_str(), 1); else ::unsetenv(s.name);
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    // TMPDIR named a folder the test never makes, so finding it would mean that something was put
    // below the temporary folder.
    EXPECT_FALSE(fs::exists(temp() / "tmp"));
}

}  // namespace
