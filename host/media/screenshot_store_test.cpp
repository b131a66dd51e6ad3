/*
 * Checks listing, reading, writing and header queries of screenshots against real files below the
 * fixture's media root. Most read and listing tests lay files down by hand through the fixture, so
 * they do not depend on the writer, while the write tests go through write_screenshot_base64 and
 * then look at the disk. Failures are compared by their full message, because the text tells which
 * check refused the request. Where an input is wrong in one or two ways, the expected message also
 * fixes the order of the checks.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>

#include "common/files.h"
#include "common/regular_file.h"
#include "media/media_commands.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::list_screenshots;
using qv::media::read_screenshot_base64;
using qv::media::read_screenshot_bytes;
using qv::media::read_screenshot_headers;
using qv::media::write_screenshot_base64;

// Builds the folder layout by hand: a session's images lie in media_root()/session/screenshots,
// and an image id is the file name without ".png".
class ScreenshotStoreTest : public qv::media::testing::MediaTest {
protected:
    fs::path screenshots(const std::string& session) { return media_root() / session / "screenshots"; }
    // Opening an existing name truncates and refills that same file instead of replacing it, which
    // the version test needs for its in-place rewrite.
    void put(const std::string& session, const std::string& name, const std::string& bytes) {
        fs::create_directories(screenshots(session));
        std::ofstream(screenshots(session) / name, std::ios::binary) << bytes;
    }
};

// The id is the name with a final lower-case ".png" cut off, so "c.PNG" and "notes.txt" drop out
// and ".png" gives the empty id. Names starting with lower-case "manual_" are left out too, while
// "Manual_2" and "manual" stay.
TEST_F(ScreenshotStoreTest, ListingKeepsPngNamesInByteOrder) {
    for (const char* name : {"a.png", "B.png", "c.PNG", "manual_1.png", "Manual_2.png", "notes.txt", ".png",
                             "manual_.png", "manual.png", "img_10.png", "img_9.png", "img_0001_c1.png",
                             "img_0001.png", "スクショ.png", "with space.png"}) {
        put("s", name, "x");
    }
    // A folder with a fitting name is listed like a file: listing goes by name, and only a read
    // finds out that "x" is no image.
    fs::create_directories(screenshots("s") / "x.png");
    auto ids = list_screenshots("s");
    ASSERT_TRUE(ids) << ids.message();
    // Byte order puts capitals before small letters, "img_10" before "img_9" because '1' is less
    // than '9', and a name before its own extensions, as with "img_0001" and "img_0001_c1".
    EXPECT_EQ(*ids, (std::vector<std::string>{"", "B", "Manual_2", "a", "img_0001", "img_0001_c1", "img_10",
                                              "img_9", "manual", "with space", "x", "スクショ"}));
}

// A session without screenshots is an empty list and no error, but a screenshots entry that cannot
// be read as a folder is an error.
TEST_F(ScreenshotStoreTest, ListingWithoutAFolder) {
    auto ids = list_screenshots("fresh");
    ASSERT_TRUE(ids) << ids.message();
    EXPECT_TRUE(ids->empty());
    // Asking for the list creates the session folder as a side effect, yet not the screenshots
    // folder inside it.
    EXPECT_TRUE(fs::is_directory(media_root() / "fresh"));
    EXPECT_FALSE(fs::exists(screenshots("fresh")));

    // A plain file sits where the folder should be, so opening it gives ENOTDIR rather than "not
    // there" and must not pass as an empty list.
    fs::create_directories(media_root() / "file");
    std::ofstream(media_root() / "file" / "screenshots") << "not a folder";
    auto failed = list_screenshots("file");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "スクリーンショットディレクトリの読み込みに失敗しました: " + qv::os_error_text(ENOTDIR));
}

TEST_F(ScreenshotStoreTest, ReadGivesAPngDataUrl) {
    put("s", "img_0001.png", std::string("\x89PNG\r\n\x1a\n", 8));
    put("s", "empty.png", "");
    put("s", "one.png", "A");
    put("s", ".png", "");
    // The eight signature bytes leave two over after two groups of three, hence one '='; the
    // single byte 'A' needs two. Content is not checked: "A" is no PNG and still reads, and an
    // empty file gives the bare prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"img_0001", "data:image/png;base64,iVBORw0KGgo="},
        {"empty", "data:image/png;base64,"},
        {"one", "data:image/png;base64,QQ=="},
        {"", "data:image/png;base64,"},
    };
    for (const auto& [id, url] : cases) {
        auto read = read_screenshot_base64("s", id);
        ASSERT_TRUE(read) << id << ": " << read.message();
        EXPECT_EQ(*read, url);
    }
}

TEST_F(ScreenshotStoreTest, ReadGivesTheFileBytes) {
    std::string large(300000, '\0');
    // The i / 251 term shifts the pattern as it runs, so bytes 256 or 65536 apart differ. A block
    // read twice, dropped or swapped would therefore show in the comparison.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    put("s", "img_0001.png", large);
    put("s", "empty.png", "");
    for (const auto& [id, bytes] : {std::pair<std::string, std::string>{"img_0001", large}, {"empty", ""}}) {
        auto read = read_screenshot_bytes("s", id);
        ASSERT_TRUE(read) << id << ": " << read.message();
        EXPECT_TRUE(*read == qv::Bytes(bytes.begin(), bytes.end())) << id;
    }
}

// A whole 2 x 1 RGB PNG; `tag` changes bytes after the header without
// changing the file's size.
std::string header_only_png(char tag) { return qv::media::testing::whole_png(2, 1, 2, std::string(1, tag)); }

// A version is given only once the file has been left alone for a while. It then stays equal for
// an untouched file and changes both when the file is rewritten in place and when another file
// takes its name.
TEST_F(ScreenshotStoreTest, HeadersCarryAVersionThatFollowsTheFile) {
    const fs::path file = screenshots("s") / "img_0001.png";
    // Moves the file's written time into the past instead of waiting. The lambda returns nothing
    // because ASSERT_EQ leaves by a plain return, which ends the lambda and not the test.
    const auto set_written = [&](int seconds_ago) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // The first entry is the access time and the second the written time, which is cut to
        // whole seconds.
        const timespec times[2] = {now, {now.tv_sec - seconds_ago, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    // Gives an empty string when the answer has no version. The width check makes sure each call
    // really parsed the header, so an empty version is not just a failed read.
    const auto version = [&]() -> std::string {
        auto answer = read_screenshot_headers("s", {"img_0001"})["img_0001"];
        EXPECT_EQ(answer["width"], 2);
        return answer.contains("version") ? answer["version"].get<std::string>() : "";
    };
    put("s", "img_0001.png", header_only_png('a'));
    EXPECT_EQ(version(), "") << "a file written a moment ago may still change unseen";
    set_written(60);
    const std::string first = version();
    ASSERT_NE(first, "");
    EXPECT_EQ(version(), first);

    // Size and width stay as they were; the content byte goes from 'a' to 'b' and the written time
    // from 60 to 30 seconds ago.
    put("s", "img_0001.png", header_only_png('b'));  // in place, the same size
    set_written(30);
    const std::string rewritten = version();
    EXPECT_NE(rewritten, first);

    // The replacement has the same bytes and size, and usually the same written second, as the
    // file it displaces. A version made of size and written time alone would then stay equal and
    // fail here.
    const fs::path replacement = screenshots("s") / "next.tmp";
    std::ofstream(replacement, std::ios::binary) << header_only_png('b');
    fs::rename(replacement, file);
    set_written(30);
    EXPECT_NE(version(), rewritten) << "a file put in place of another is another file";

    // One missing image does not fail the request; its own entry carries the error in place of a
    // version.
    auto missing = read_screenshot_headers("s", {"missing"})["missing"];
    EXPECT_FALSE(missing.contains("version"));
    EXPECT_EQ(missing["error"], "画像ファイルが見つかりません: missing");
}

TEST_F(ScreenshotStoreTest, ReadFailures) {
    // This file exists, so the refusal of "with space" below comes from the id check and not from
    // a failed lookup.
    put("s", "with space.png", "x");
    fs::create_directories(screenshots("s") / "folder.png");
    const std::pair<std::string, std::string> cases[] = {
        {"with space", "不正な image_id です: with space"},
        {"../s/img", "不正な image_id です: ../s/img"},
        {"missing", "画像ファイルが見つかりません: missing"},
        {"folder", std::string("画像の読み込みに失敗しました: folder: ") + qv::kNotRegularFile},
    };
    // Both readers must refuse the same ids with the same words, so each case runs through the two
    // of them.
    for (const auto& [id, message] : cases) {
        auto read = read_screenshot_base64("s", id);
        ASSERT_FALSE(read) << id;
        EXPECT_EQ(read.message(), message);
        auto bytes = read_screenshot_bytes("s", id);
        ASSERT_FALSE(bytes) << id;
        EXPECT_EQ(bytes.message(), message);
    }
    // The session id is checked too, and its message names the session rather than the image.
    auto bad_session = read_screenshot_base64("a/b", "img");
    ASSERT_FALSE(bad_session);
    EXPECT_EQ(bad_session.message(), "不正な session_id です: a/b");
    auto bad_session_bytes = read_screenshot_bytes("a/b", "img");
    ASSERT_FALSE(bad_session_bytes);
    EXPECT_EQ(bad_session_bytes.message(), "不正な session_id です: a/b");
}

TEST_F(ScreenshotStoreTest, WriteRoundTripsAndNeverOverwrites) {
    const std::string url = "data:image/png;base64,iVBORw0KGgo=";
    auto first = write_screenshot_base64("s", url);
    auto second = write_screenshot_base64("s", url);
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ(first->rfind("edited_", 0), 0u);
    // Seven characters of prefix and 13 after it make an id of 20.
    EXPECT_EQ(first->size(), std::string("edited_").size() + 13);
    // Written within the same millisecond or not, both images stay.
    EXPECT_NE(*first, *second);
    auto read = read_screenshot_base64("s", *first);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, url);

    // A prefix with nothing after it is valid Base64 of zero bytes, so it is stored as an empty
    // file.
    auto empty = write_screenshot_base64("s", "data:image/png;base64,");
    ASSERT_TRUE(empty) << empty.message();
    EXPECT_EQ(fs::file_size(screenshots("s") / (*empty + ".png")), 0u);
}

TEST_F(ScreenshotStoreTest, ParallelWritesKeepEveryImage) {
    // The list has its full size before the threads start, so it never moves. Each thread fills
    // only its own five slots, thread 7 taking 35 to 39, and no lock is needed.
    std::vector<std::string> ids(40);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                auto id = write_screenshot_base64("s", "data:image/png;base64,QQ==");
                // A failure is kept as text in the id's slot, so the file check after the join
                // prints the reason.
                ids[t * 5 + i] = id ? *id : "failed: " + id.message();
            }
        });
    }
    // The ids may be read only after every writer has ended.
    for (std::thread& writer : writers) writer.join();
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    for (const std::string& id : ids) EXPECT_TRUE(fs::exists(screenshots("s") / (id + ".png"))) << id;
}

TEST_F(ScreenshotStoreTest, WriteFailuresCreateNothing) {
    // The prefix is matched exactly, letter case and comma included. Offsets count from the first
    // character after the comma: in "iVBO\nRw0K" the newline, code 10, stands at offset 4.
    const std::pair<const char*, const char*> cases[] = {
        {"data:image/jpeg;base64,AAAA", "不正なdata URL形式です（data:image/png;base64, が必要です）"},
        {"DATA:IMAGE/PNG;BASE64,AAAA", "不正なdata URL形式です（data:image/png;base64, が必要です）"},
        {"data:image/png", "不正なdata URL形式です（data:image/png;base64, が必要です）"},
        {"data:image/png;base64,iVBO\nRw0K", "Base64デコードに失敗しました: Invalid symbol 10, offset 4."},
        {"data:image/png;base64,iVBORw0KGgo", "Base64デコードに失敗しました: Invalid padding"},
    };
    for (const auto& [url, message] : cases) {
        auto written = write_screenshot_base64("s", url);
        ASSERT_FALSE(written) << url;
        EXPECT_EQ(written.message(), message);
    }
    // Session and payload are both wrong here, and the payload is reported: decoding comes before
    // the session is looked at. With a good payload the session error appears.
    auto bad_session = write_screenshot_base64("a b", "data:image/png;base64,!!!!");
    ASSERT_FALSE(bad_session);
    EXPECT_EQ(bad_session.message(), "Base64デコードに失敗しました: Invalid symbol 33, offset 0.");
    bad_session = write_screenshot_base64("a b", "data:image/png;base64,AAAA");
    ASSERT_FALSE(bad_session);
    EXPECT_EQ(bad_session.message(), "不正な session_id です: a b");
    // The bad URLs were refused before the session folder was made, so even that is absent.
    EXPECT_FALSE(fs::exists(media_root() / "s"));
}

}  // namespace
