// Another process of the same user swaps a session folder, or its
// screenshots folder, for a link to an outside folder and back, atomically
// and without pause, while every command reads and writes the session.
// Whatever the timing, no command may read a byte of the outside folder or
// create a file in it: each reaches the session from the media root's
// descriptor down, never by a name checked first.
//
// And entries planted in place of the folders (links, FIFOs, sockets,
// devices, files) are refused with the commands' messages, at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "common/files.h"
#include "common/testing/swapper.h"
#include "media/base64.h"
#include "media/media_commands.h"
#include "media/session_folder.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

// A PNG header the readers accept, of the given size, so a read tells the
// two pictures apart by their header alone.
std::string png_of(std::uint32_t width, std::uint32_t height) {
    // Builds one PNG chunk: the data length as four bytes, highest first, then type, data and four
    // zero bytes where the checksum belongs. That is enough only for readers that do not verify
    // checksums.
    auto chunk = [](const std::string& type, const std::string& data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + data + std::string(4, '\0');
    };
    // Writes the number highest byte first, as PNG stores it: 5 becomes 0, 0, 0, 5.
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // Thirteen bytes: width, height, then bit depth 8, colour type 2 (RGB) and zeros for
    // compression, filter and interlace.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 2, 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", "abc") + chunk("IEND", "");
}

// The stream is a temporary, so the file is closed and its bytes are visible to other readers when
// the function returns.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Lists names, not contents, and does not descend into linked folders, which the iterator leaves
// alone by default. The order of iteration is unspecified, so the list is sorted to make two of
// them comparable.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) entries.push_back(entry.path().string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Holds two folders of the same shape, the session and one outside the media root. Their files
// share names but differ in content, so a command succeeds in either one and only the bytes tell
// which it reached.
class SessionRaceTest : public testing::MediaTest {
protected:
    void SetUp() override {
        // The base class must be set up first, as temp() and the media root are used from here on.
        MediaTest::SetUp();
        session_ = ensure_session_dir("s").value();
        fs::create_directories(session_ / "screenshots");
        write(session_ / "screenshots" / "img.png", inside_);
        write(session_ / kLightVideo, "inside video");
        source_ = temp() / "picked.png";
        write(source_, inside_);

        outside_ = temp() / "outside";
        fs::create_directories(outside_ / "screenshots");
        write(outside_ / "screenshots" / "img.png", outside_png_);
        // This name has no counterpart in the session, so a listing that shows it was taken from
        // the outside folder.
        write(outside_ / "screenshots" / "only_outside.png", outside_png_);
        write(outside_ / kLightVideo, "outside video");
        // Each link lies beside the folder it is swapped with, in the same parent, so that
        // exchanging two names there is all a swap takes.
        fs::create_directory_symlink(outside_, media_root() / "s_swap");
        fs::create_directory_symlink(outside_ / "screenshots", session_ / "screenshots_swap");
        // Taken once the outside folder is complete; any later difference is an entry made or
        // removed through a swapped link.
        outside_tree_ = tree_of(outside_);
    }

    // Runs `attempt` against the swapping of one level, for `rounds` rounds
    // or about two seconds, whichever ends first; counts what leaked.
    void race(const char* level, std::size_t rounds, const std::function<bool()>& leaked) {
        SCOPED_TRACE(level);
        // The counters live outside the inner block and the swapper inside it, so the swapper's
        // life is over before the outside folder is listed.
        std::size_t leaks = 0, done = 0;
        {
            // For "session" the name "s" is swapped within the media root; for any other level
            // "screenshots" is swapped within the session folder.
            const bool whole_session = std::string(level) == "session";
            qv::testing::Swapper swapper(whole_session ? media_root() : session_, whole_session ? "s" : "screenshots",
                            whole_session ? "s_swap" : "screenshots_swap");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // The clock is read before each round, so a slow machine does fewer rounds instead of
            // running longer; a round already begun is finished.
            for (; done < rounds && std::chrono::steady_clock::now() < until; ++done) leaks += leaked() ? 1 : 0;
            // Without a single swap the rounds would have raced against nothing, and finding no
            // leak would mean nothing.
            EXPECT_GT(swapper.swaps(), 0u);
            EXPECT_EQ(swapper.error(), 0) << os_error_text(swapper.error());
        }
        EXPECT_EQ(leaks, 0u) << "of " << done << " rounds";
        EXPECT_GT(done, 0u);
        // Judges the commands that write: their callbacks report no leak themselves, so a file
        // made outside shows only here.
        EXPECT_EQ(tree_of(outside_), outside_tree_) << "a file was made outside";
    }

    static constexpr const char* kLightVideo = "light_video.mp4";
    // The sizes differ, 2 by 3 inside and 5 by 7 outside, so a width of 5 in a header answer
    // already gives the outside picture away.
    const std::string inside_ = png_of(2, 3);
    const std::string outside_png_ = png_of(5, 7);
    fs::path session_, outside_, source_;
    std::vector<std::string> outside_tree_;
};

TEST_F(SessionRaceTest, NoCommandReachesAFolderSwappedInForTheSession) {
    // Stand-ins that copy their input to their output, as cheap as a run gets.
    const AppHandle copies = fake_ffmpeg("src=$3; src=${src#file:}; for last; do :; done; cp \"$src\" \"$last\"");
    // The shell loop walks over the arguments and leaves the last one, the output path, in `last`.
    // The input is ignored and the inside picture copied, so the run needs no real video.
    const AppHandle extracts = fake_ffmpeg("for last; do :; done; cp '" + source_.string() + "' \"$last\"");
    const std::string outside_url = "data:image/png;base64," + base64_encode(outside_png_);
    const std::string inside_url = "data:image/png;base64," + base64_encode(inside_);
    // Fixed once as text: the same path leads to the session or to the link, depending on the
    // moment it is opened.
    const std::string video = (session_ / kLightVideo).string();
    // `leaked` is true only when outside content came back. A call that fails is no leak, because
    // a link may be in place at that moment and has to be refused.
    const struct {
        const char* command;
        std::size_t rounds;
        std::function<bool()> leaked;
    } commands[] = {
        {"read_screenshot_bytes", 4000,
         [&] {
             Result<Bytes> read = read_screenshot_bytes("s", "img");
             return read && std::string(read->begin(), read->end()) == outside_png_;
         }},
        {"read_screenshot_base64", 4000,
         [&] {
             Result<std::string> read = read_screenshot_base64("s", "img");
             return read && *read == outside_url;
         }},
        {"read_screenshot_headers", 4000,
         [&] { return read_screenshot_headers("s", {"img"})["img"].value("width", 0) == 5; }},
        {"list_screenshots", 4000,
         [&] {
             Result<std::vector<std::string>> ids = list_screenshots("s");
             return ids && std::find(ids->begin(), ids->end(), "only_outside") != ids->end();
         }},
        {"the upload body", 4000,
         [&] {
             // The bytes are read through the opened file and not by its path, so what is compared
             // is the very file that was opened.
             const OpenedFile file = open_media_file(video);
             Bytes bytes;
             return file.ok() && !read_opened_file(file, bytes) && std::string(bytes.begin(), bytes.end()) == "outside video";
         }},
        // What these make is judged by the outside folder, which must not change.
        {"write_screenshot_base64", 2000, [&] { (void)write_screenshot_base64("s", inside_url); return false; }},
        {"crop_image", 1000,
         [&] {
             Result<std::string> id = crop_image(copies, "s", "img", 0, 0, 1, 1);
             if (!id) return false;
             Result<Bytes> made = read_screenshot_bytes("s", *id);
             return made && std::string(made->begin(), made->end()) == outside_png_;
         }},
        {"copy_image_to_session", 1000, [&] { (void)copy_image_to_session(copies, source_.string(), "s"); return false; }},
        {"extract_screenshots", 1000,
         [&] {
             (void)extract_screenshots(extracts, source_.string(), "s", {1}, {"made"});
             return false;
         }},
    };
    // Two levels with nine commands make 18 races of about two seconds at most, so some 36 seconds
    // in all.
    for (const char* level : {"session", "screenshots"}) {
        for (const auto& c : commands) {
            SCOPED_TRACE(c.command);
            race(level, c.rounds, c.leaked);
        }
    }
}

TEST_F(SessionRaceTest, EntriesPlantedInPlaceOfTheFoldersAreRefusedAtOnce) {
    const struct {
        const char* name;
        std::function<bool(const fs::path& at)> plant;  // false: cannot be made here
    } planted[] = {
        {"a link to the outside folder", [&](const fs::path& at) { fs::create_directory_symlink(outside_, at); return true; }},
        {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
        {"a socket",
         [](const fs::path& at) {
             // bind() creates the entry at the path, and the entry stays when the descriptor is
             // closed.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = at.string();
             // The path has to be shorter than the array, which leaves room for the closing zero
             // byte from the cleared struct. A scratch path that is too long skips this kind of
             // entry.
             if (path.size() >= sizeof address.sun_path) return false;
             std::copy(path.begin(), path.end(), address.sun_path);
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }},
        {"a device", [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0; }},
        {"a file", [](const fs::path& at) { write(at, "x"); return true; }},
    };
    // The script takes its third argument as input, drops a leading "file:" and copies it to the
    // last argument: "file:/a.png" is read as "/a.png".
    const AppHandle copies = fake_ffmpeg("src=$3; src=${src#file:}; for last; do :; done; cp \"$src\" \"$last\"");
    for (const char* level : {"session", "screenshots"}) {
        for (const auto& p : planted) {
            SCOPED_TRACE(std::string(level) + ": " + p.name);
            // Removes what SetUp or the turn before left, including the session's picture and
            // video, so the name is free for the planted entry. Links are removed themselves, not
            // what they lead to.
            fs::remove_all(session_);
            // At the "screenshots" level the session must be a real folder to plant in; at the
            // "session" level its name must stay free.
            if (std::string(level) == "screenshots") fs::create_directories(session_);
            const fs::path at = std::string(level) == "session" ? session_ : session_ / "screenshots";
            if (!p.plant(at)) continue;  // a device needs the right to make one
            // Each runs off the test's thread, so one that blocks fails the
            // test instead of hanging it.
            const auto bounded = [](auto call) {
                // With launch::async the call starts at once on its own thread; a deferred one
                // would not begin before get(), and the wait would never report it as ready.
                auto answer = std::async(std::launch::async, call);
                EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
                return answer.get();
            };
            const Result<Bytes> read = bounded([] { return read_screenshot_bytes("s", "img"); });
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.message().starts_with("一時ディレクトリの作成に失敗しました: ") ||
                        read.message().starts_with("画像の読み込みに失敗しました: img: "))
                << read.message();
            EXPECT_FALSE(bounded([] { return read_screenshot_base64("s", "img"); }));
            // This command has no failure for the call as a whole: the error stands in the entry
            // of each id.
            EXPECT_TRUE(bounded([] { return read_screenshot_headers("s", {"img"}); })["img"].contains("error"));
            const Result<std::vector<std::string>> listed = bounded([] { return list_screenshots("s"); });
            ASSERT_FALSE(listed);
            EXPECT_TRUE(listed.message().starts_with("一時ディレクトリの作成に失敗しました: ") ||
                        listed.message().starts_with("スクリーンショットディレクトリの読み込みに失敗しました: "))
                << listed.message();
            // The address carries no picture data, yet the message has to be about the folder.
            const Result<std::string> written = bounded([&] { return write_screenshot_base64("s", "data:image/png;base64,"); });
            ASSERT_FALSE(written);
            EXPECT_TRUE(written.message().starts_with("一時ディレクトリの作成に失敗しました: ") ||
                        written.message().starts_with("ディレクトリの作成に失敗しました: "))
                << written.message();
            EXPECT_FALSE(bounded([&] { return copy_image_to_session(copies, source_.string(), "s"); }));
            EXPECT_FALSE(bounded([&] { return crop_image(copies, "s", "img", 0, 0, 1, 1); }));
            // At the "session" level the planted entry stands in the way. At the "screenshots"
            // level the session is real but was emptied above, so the video is simply not there.
            EXPECT_FALSE(bounded([&] { return open_media_file((session_ / kLightVideo).string()); }).ok());
            EXPECT_EQ(tree_of(outside_), outside_tree_);
            // Removes the entry itself, for a link not its target, so that the outside folder
            // lasts for the next turn.
            fs::remove(at);
        }
    }
}

}  // namespace
}  // namespace qv::media
