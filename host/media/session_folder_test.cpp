#include "media/session_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

class SessionFolderTest : public qv::media::testing::MediaTest {
protected:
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

    std::ofstream(*session / "audio.mp3") << "kept";
    auto again = qv::media::ensure_screenshots_dir("session_1734300000000");
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(*again, *session / "screenshots");
    EXPECT_TRUE(fs::is_directory(*again));
    EXPECT_TRUE(fs::exists(*session / "audio.mp3"));
}

TEST_F(SessionFolderTest, EmptyIdIsTheMediaRootItself) {
    auto session = qv::media::ensure_session_dir("");
    ASSERT_TRUE(session) << session.message();
    EXPECT_EQ(*session, media_root());
}

TEST_F(SessionFolderTest, InvalidIdsCreateNothing) {
    for (const char* id : {"..", "a/b", "a\\b", "c:", "a b", "../escape"}) {
        auto session = qv::media::ensure_session_dir(id);
        ASSERT_FALSE(session) << id;
        EXPECT_EQ(session.message(), std::string("不正な session_id です: ") + id);
        EXPECT_FALSE(qv::media::ensure_screenshots_dir(id)) << id;
    }
    EXPECT_FALSE(fs::exists(media_root().parent_path()));
}

TEST_F(SessionFolderTest, RootIsTightenedOrRefused) {
    fs::path root = media_root().parent_path();
    fs::create_directories(root);
    ::chmod(root.c_str(), 0777);
    ASSERT_TRUE(qv::media::ensure_session_dir("s1"));
    EXPECT_EQ(mode_of(root), 0700u);

    // A link in place of the root could send our files anywhere.
    fs::remove_all(root);
    fs::path elsewhere = temp() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root);
    auto linked = qv::media::ensure_session_dir("s1");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.message().rfind("一時ディレクトリの作成に失敗しました: ", 0), 0u) << linked.message();
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SessionFolderTest, RootOwnedBySomeoneElseIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
    fs::path root = media_root().parent_path();
    fs::create_directories(root);
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    auto session = qv::media::ensure_session_dir("s1");
    ASSERT_FALSE(session);
    EXPECT_NE(session.message().find("belongs to another user"), std::string::npos) << session.message();
}

TEST_F(SessionFolderTest, LinkInPlaceOfASessionFolderIsRefused) {
    ASSERT_TRUE(qv::media::ensure_media_root());
    fs::path elsewhere = temp() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, media_root() / "session_1");
    EXPECT_FALSE(qv::media::ensure_session_dir("session_1"));
    std::ofstream(media_root() / "session_2") << "a file";
    EXPECT_FALSE(qv::media::ensure_session_dir("session_2"));
}

TEST_F(SessionFolderTest, DefaultRootIsPerUserInsideTheTemporaryFolder) {
    // The temporary folder moves into this test's scratch folder, so the
    // per-user root it makes goes with it, and a real one stays untouched.
    ::unsetenv("QV_MEDIA_TEMP_DIR");
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", temp().c_str(), 1);
    auto root = qv::media::ensure_media_root();
    if (saved) ::setenv("TMPDIR", previous.c_str(), 1); else ::unsetenv("TMPDIR");
    ASSERT_TRUE(root) << root.message();
    EXPECT_EQ(root->filename(), "Quorvalent");
    EXPECT_EQ(root->parent_path(), temp() / ("quorvalent-" + std::to_string(::geteuid())));
}

}  // namespace
