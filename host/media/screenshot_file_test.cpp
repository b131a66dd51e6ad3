// Every command that reads a session's screenshot by its id, against the
// entries one could plant under a screenshot's name: only a regular file
// inside the folder is read, nothing blocks, and each refusal is the same.
#include "media/screenshot_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "common/files.h"
#include "media/media_commands.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace qv::media {
namespace {

// A small PNG the readers accept.
std::string tiny_png() { return qv::media::testing::whole_png(2, 1, 2); }

// Tests use session ids such as "s" directly as folder names under the fixture's media root, and
// create the screenshots folder themselves before writing into it.
class ScreenshotFileTest : public testing::MediaTest {
protected:
    fs::path shots() { return media_root() / "s" / "screenshots"; }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next line opens it. Writing to an existing name truncates it first.
    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
};

// One entry to place under a screenshot's name, and the refusal expected for it.
struct Planted {
    const char* id;
    std::function<void(const fs::path& shots, const fs::path& outside)> plant;
    const char* why;  // after "画像の読み込みに失敗しました: {id}: "; null: not found
};

TEST_F(ScreenshotFileTest, OnlyRegularFilesInsideTheFolderAreRead) {
    const fs::path outside = temp() / "outside";
    fs::create_directories(outside);
    // The target is a valid PNG, so a read that followed link_out would succeed and fail the test,
    // rather than being refused for its content.
    write(outside / "secret.png", tiny_png());
    mkfifo((outside / "fifo").c_str(), 0600);
    fs::create_directories(shots());
    const std::vector<Planted> planted = {
        {"link_out", [](auto& s, auto& o) { fs::create_symlink(o / "secret.png", s / "link_out.png"); }, kNotRegularFile},
        {"link_in", [](auto& s, auto&) { fs::create_symlink("plain.png", s / "link_in.png"); }, kNotRegularFile},
        {"loop", [](auto& s, auto&) { fs::create_symlink("loop.png", s / "loop.png"); }, kNotRegularFile},
        {"link_dir", [](auto& s, auto& o) { fs::create_symlink(o, s / "link_dir.png"); }, kNotRegularFile},
        {"link_fifo", [](auto& s, auto& o) { fs::create_symlink(o / "fifo", s / "link_fifo.png"); }, kNotRegularFile},
        {"link_device", [](auto& s, auto&) { fs::create_symlink("/dev/zero", s / "link_device.png"); }, kNotRegularFile},
        {"dangling", [](auto& s, auto& o) { fs::create_symlink(o / "gone.png", s / "dangling.png"); }, kNotRegularFile},
        {"fifo", [](auto& s, auto&) { mkfifo((s / "fifo.png").c_str(), 0600); }, kNotRegularFile},
        {"socket",
         [](auto& s, auto&) {
             // An assertion that fails in here returns from this lambda only; the test body
             // carries on.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (s / "socket.png").string();
             // Strictly less keeps room for the terminating zero, which the zeroed address already
             // holds after the copied path.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::copy(path.begin(), path.end(), address.sun_path);
             // bind creates the socket's entry in the folder, and closing the descriptor leaves
             // that entry in place for the reads below.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         kNotRegularFile},
        {"folder", [](auto& s, auto&) { fs::create_directories(s / "folder.png"); }, kNotRegularFile},
        {"missing", [](auto&, auto&) {}, nullptr},
    };
    for (const Planted& p : planted) p.plant(shots(), outside);
    // link_in.png points here. Once this file exists, that link leads to a valid picture in the
    // same folder, so its refusal can only come from being a link.
    write(shots() / "plain.png", tiny_png());

    for (const Planted& p : planted) {
        SCOPED_TRACE(p.id);
        const std::string message = p.why ? std::string("画像の読み込みに失敗しました: ") + p.id + ": " + p.why
                                          : std::string("画像ファイルが見つかりません: ") + p.id;
        // Each read is bounded in time: a FIFO never holds it.
        auto bytes = std::async(std::launch::async, [&] { return read_screenshot_bytes("s", p.id); });
        // The first read runs on its own thread, so the wait can tell a blocked open from a
        // finished one. The other two readers are called only after it has returned.
        ASSERT_EQ(bytes.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(bytes.get().message(), message);
        EXPECT_EQ(read_screenshot_base64("s", p.id).message(), message);
        // All three readers must give the same text; this one reports it as an entry's error
        // instead of failing the whole call.
        EXPECT_EQ(read_screenshot_headers("s", {p.id})[p.id]["error"], message);
    }
    // A plain file beside the planted ones still reads, which rules out the folder itself as the
    // reason for the refusals.
    ASSERT_TRUE(read_screenshot_bytes("s", "plain"));

    // The screenshots folder itself a link: nothing in it is read.
    fs::create_directories(media_root() / "t");
    // Session "t" is a real folder and only its screenshots entry is a link, to the folder whose
    // plain.png was just read successfully.
    fs::create_symlink(shots(), media_root() / "t" / "screenshots");
    EXPECT_EQ(read_screenshot_bytes("t", "plain").message(),
              "画像の読み込みに失敗しました: plain: " + os_error_text(ENOTDIR));
}

TEST_F(ScreenshotFileTest, CropTakesOnlyACheckedPng) {
    const fs::path log = temp() / "args.txt";
    AppHandle app = fake_ffmpeg("printf '%s\\n' \"$@\" > '" + log.string() + "'; exit 1");
    fs::create_directories(shots());
    write(temp() / "secret.png", tiny_png());
    fs::create_symlink(temp() / "secret.png", shots() / "link_out.png");
    mkfifo((shots() / "fifo.png").c_str(), 0600);
    // Unlike the link and the FIFO, this is a regular file that opens normally, so it has to be
    // stopped by the check of its content.
    write(shots() / "text.png", "not a picture");
    const std::pair<const char*, std::string> cases[] = {
        {"link_out", std::string("画像の読み込みに失敗しました: link_out: ") + kNotRegularFile},
        {"fifo", std::string("画像の読み込みに失敗しました: fifo: ") + kNotRegularFile},
        {"text", "画像の読み込みに失敗しました: text: PNG ではありません"},
    };
    for (const auto& [id, message] : cases) {
        EXPECT_EQ(crop_image(app, "s", id, 0, 0, 1, 1).message(), message) << id;
        // No log means the refusal came before the program was started.
        EXPECT_FALSE(fs::exists(log)) << id;
    }
    // A file that is a PNG goes to FFmpeg as a private copy, gone afterwards.
    write(shots() / "plain.png", tiny_png());
    // The crop fails because the script exits with 1, but by then its arguments have been logged
    // for the checks below.
    EXPECT_FALSE(crop_image(app, "s", "plain", 0, 0, 1, 1));
    const std::vector<std::string> args = testing::lines_of(log);
    const auto input = std::find(args.begin(), args.end(), "-i");
    ASSERT_LT(input + 1, args.end());
    // The argument after -i is the input path, and it must not be the stored screenshot's own.
    EXPECT_NE(input[1], (shots() / "plain.png").string());
    // The copy has to be gone even though the program failed, so cleanup cannot depend on a
    // successful run.
    EXPECT_FALSE(fs::exists(input[1]));
}

// A file that grows or shrinks while it is read is refused, never read
// past the size it had when opened.
TEST_F(ScreenshotFileTest, AFileThatChangesWhileReadIsRefused) {
    fs::create_directories(shots());
    write(shots() / "growing.png", tiny_png());
    Result<ScreenshotFolder> folder = open_screenshot_folder("s");
    ASSERT_TRUE(folder);
    // Growing by 5 appends zero bytes and shrinking by 5 cuts the end off; both must give the same
    // error.
    for (const int change : {+5, -5}) {
        SCOPED_TRACE(change);
        // Restores the full length, since the previous round left the file 5 bytes too long.
        write(shots() / "growing.png", tiny_png());
        // The file is opened before truncate changes it, so the size noted at opening no longer
        // matches when the bytes are read.
        Result<OpenedFile> file = open_screenshot(*folder, "growing");
        ASSERT_TRUE(file) << file.message();
        ASSERT_EQ(::truncate((shots() / "growing.png").c_str(), static_cast<off_t>(tiny_png().size() + change)), 0);
        Bytes bytes;
        EXPECT_EQ(read_opened_file(*file, bytes), std::optional<std::string>(kFileChanged));
    }
}

// Many ids in one call: each answered once, in the order asked.
TEST_F(ScreenshotFileTest, HeadersOfManyIdsKeepTheirOrder) {
    fs::create_directories(shots());
    write(shots() / "a.png", tiny_png());
    std::vector<std::string> ids;
    // Odd numbers give "a" 2500 times, and even ones give 2500 different names from m0 to m4998,
    // none of which has a file.
    for (int i = 0; i < 5000; ++i) ids.push_back(i % 2 ? "a" : "m" + std::to_string(i));
    const auto answer = read_screenshot_headers("s", ids);
    // 2500 missing names plus a single "a" make 2501 members, so repeats add nothing.
    ASSERT_EQ(answer.size(), 2501u);
    // The first id asked for comes first, although "a" would precede it if the keys were sorted.
    EXPECT_EQ(answer.begin().key(), "m0");
    // A missing neighbour does not spoil this entry: it carries the width of the picture written
    // above.
    EXPECT_EQ(answer["a"]["width"], 2);
    EXPECT_EQ(answer["m4998"]["error"], "画像ファイルが見つかりません: m4998");
}

}  // namespace
}  // namespace qv::media
