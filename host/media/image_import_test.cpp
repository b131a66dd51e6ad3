/*
 * Runs cropping and importing end to end and checks both the images stored and the messages
 * returned. Successful paths use the real FFmpeg and read the stored size back with ffprobe, while
 * refusals use a fake program or none, so that the message shows how far a call got. The last test
 * leaves the import functions aside and runs FFmpeg under the picture limits on files that declare
 * far more pixels than they hold, some of them built byte by byte with the TIFF helpers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "media/media_args.h"
#include "media/media_commands.h"
#include "media/sidecar_runner.h"
#include "media/test_support.h"

namespace fs = std::filesystem;

namespace {

using qv::media::copy_image_to_session;
using qv::media::crop_image;

// make_image and size_of start the real ffmpeg and ffprobe, so even tests with a fake FFmpeg need
// both kinds of program when they call them.
class ImageImportTest : public qv::media::testing::MediaTest {
protected:
    // Only builds the path; a test that puts a file there first has to create the folder itself.
    fs::path shots(const std::string& session) { return media_root() / session / "screenshots"; }
    // A 160x120 test picture in the given format.
    fs::path make_image(const std::string& name) {
        fs::path file = temp() / name;
        // The encoder follows the name, and the search is case-sensitive: ".jp" covers photo.jpeg,
        // while photo.JPG falls through to png and so holds PNG data under a JPEG name.
        run_real("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v", "1",
                            "-f", "image2", "-c:v", name.find(".webp") != std::string::npos ? "libwebp"
                                                  : name.find(".jp") != std::string::npos ? "mjpeg" : "png",
                            file.string()});
        return file;
    }
    std::string size_of(const fs::path& image) {
        // ffprobe ends its line with a newline, which is why the expected sizes read "64,36\n".
        return run_real("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                    image.string()});
    }
};

TEST_F(ImageImportTest, CropsIntoANewImage) {
    qv::AppHandle app = real_side_programs();
    fs::create_directories(shots("s"));
    fs::copy_file(make_image("source.png"), shots("s") / "img_0003.png");
    auto id = crop_image(app, "s", "img_0003", 10, 20, 64, 36);
    ASSERT_TRUE(id) << id.message();
    // rfind with position 0 tests for a prefix; the rest of the id is chosen when the image is
    // created and is not pinned here.
    EXPECT_EQ(id->rfind("img_0003_cropped_", 0), 0u);
    EXPECT_EQ(size_of(shots("s") / (*id + ".png")), "64,36\n");
    EXPECT_EQ(size_of(shots("s") / "img_0003.png"), "160,120\n");

    // A cropped image's id is itself a valid source, and the prefixes pile up:
    // img_0003_cropped_..._cropped_...
    auto twice = crop_image(app, "s", *id, 0, 0, 8, 8);
    ASSERT_TRUE(twice) << twice.message();
    EXPECT_EQ(twice->rfind(*id + "_cropped_", 0), 0u);
}

TEST_F(ImageImportTest, CropFailures) {
    fs::path log = temp() / "args.txt";
    // The fake writes one argument per line and then fails, so the log exists only once FFmpeg was
    // started; its absence below shows that the missing image was refused earlier.
    qv::AppHandle app = fake_ffmpeg("printf '%s\\n' \"$@\" > '" + log.string() + "'; exit 1");
    // With no side programs present, getting the id message proves that the id is checked before
    // FFmpeg is looked for.
    auto bad_id = crop_image(no_side_programs(), "s", "a.b", 0, 0, 1, 1);
    ASSERT_FALSE(bad_id);
    EXPECT_EQ(bad_id.message(), "不正な image_id です: a.b");

    auto missing = crop_image(app, "s", "img_0001", 0, 0, 1, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "画像ファイルが見つかりません: img_0001");
    EXPECT_FALSE(fs::exists(log));

    fs::create_directories(shots("s"));
    fs::copy_file(make_image("source.png"), shots("s") / "img_0003.png");
    auto failed = crop_image(app, "s", "img_0003", 10, 20, 640, 360);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "画像のトリミングに失敗しました: exit=1 detail=(stderr / stdout ともに空)");
    std::ifstream in(log);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The count is asserted first because args[4] and args[9] are indexed next. Those two paths
    // lie in scratch folders, so they are compared with themselves here and checked separately
    // below.
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args, (std::vector<std::string>{"-y", "-threads", "1", "-i", args[4], "-vf", "crop=640:360:10:20",
                                              "-threads", "1", args[9]}));
    // A private copy of the checked file, not the name FFmpeg would open again.
    EXPECT_NE(args[4], (shots("s") / "img_0003.png").string());
    EXPECT_EQ(fs::path(args[4]).extension(), ".png");
    // FFmpeg writes into a folder the host holds, not by the store's name.
    EXPECT_TRUE(qv::media::testing::is_pinned_path(args[9], "output.png")) << args[9];
    // The failed image does not stay in the store, nor its scratch folder.
    EXPECT_EQ(fs::directory_iterator(shots("s"))->path().filename(), "img_0003.png");
    // Exactly one entry may remain: the source image, with no output of the failed crop.
    EXPECT_EQ(std::distance(fs::directory_iterator(shots("s")), fs::directory_iterator()), 1);
    EXPECT_TRUE(qv::media::testing::scratch_files(media_root(), "crop_source_", "source.png").empty());
}

TEST_F(ImageImportTest, ImportsPngJpegAndWebp) {
    qv::AppHandle app = real_side_programs();
    for (const char* name : {"shot.png", "photo.JPG", "photo.jpeg", "pic.webp"}) {
        fs::path source = make_image(name);
        auto id = copy_image_to_session(app, source.string(), "s");
        ASSERT_TRUE(id) << name << ": " << id.message();
        EXPECT_EQ(id->rfind("manual_", 0), 0u);
        EXPECT_EQ(size_of(shots("s") / (*id + ".png")), "160,120\n") << name;
        auto read = qv::media::read_screenshot_base64("s", *id);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    }
    auto listed = qv::media::list_screenshots("s");
    ASSERT_TRUE(listed);
    // The imported files are in the folder, yet the listing leaves out images whose ids start with
    // "manual_".
    EXPECT_TRUE(listed->empty());
}

TEST_F(ImageImportTest, ImportRefusals) {
    fs::path gif = temp() / "anim.gif";
    fs::path no_dot = temp() / "README";
    fs::path hidden = temp() / ".png";
    fs::path folder = temp() / "folder.png";
    // One byte of content is enough, because these three are refused by extension before their
    // bytes are read. The name ".png" counts as having no extension, as its only dot comes first.
    for (const fs::path& file : {gif, no_dot, hidden}) std::ofstream(file) << "x";
    fs::create_directories(folder);
    fs::path png = make_image("ok.PNG");
    const struct {
        qv::AppHandle app;
        std::string path, message;
    } cases[] = {
        {no_side_programs(), (temp() / "missing.png").string(), "ファイルが見つかりません: " + (temp() / "missing.png").string()},
        {no_side_programs(), gif.string(), "許可されていないファイル形式です: gif"},
        {no_side_programs(), no_dot.string(), "許可されていないファイル形式です: "},
        {no_side_programs(), hidden.string(), "許可されていないファイル形式です: "},
        {no_side_programs(), folder.string(), "画像ファイルではありません: " + folder.string()},
        {no_side_programs(), png.string(), "FFmpeg バイナリの検索に失敗しました: "},
        {fake_ffmpeg("echo 'Invalid data found when processing input' >&2; exit 1"), png.string(),
         "画像の変換に失敗しました: exit=1 detail=Invalid data found when processing input"},
    };
    // The rows follow the order of the checks: existence, extension, regular file, then the search
    // for FFmpeg. ok.PNG gets as far as that search because extensions are lower-cased before they
    // are compared.
    for (const auto& c : cases) {
        auto id = copy_image_to_session(c.app, c.path, "s");
        ASSERT_FALSE(id) << c.path;
        // Only the start is compared, since the failed search adds its own detail after the colon.
        EXPECT_EQ(id.message().rfind(c.message, 0), 0u) << id.message();
    }
    // Only the run that reached FFmpeg made the folders, and left no image.
    EXPECT_TRUE(fs::is_empty(shots("s")));
}

}  // namespace

namespace {

// Low byte first: 16000 is 0x3E80, so le16 gives 80 3E and le32 gives 80 3E 00 00.
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// A little-endian TIFF of one strip, 16-bit RGB, declaring the given size
// and holding none of its data.
std::string tiff_rgb48(std::uint32_t width, std::uint32_t height) {
    // Each entry takes 2 + 2 + 4 + 4 = 12 bytes, the size bits_at counts on. A 16-bit value can go
    // through le32 because little-endian order puts it in the first two bytes of the field.
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        return le16(tag) + le16(type) + le32(count) + le32(value);
    };
    // Must equal the number of entry calls below, as both the stored count and bits_at depend on
    // it.
    const std::uint32_t entries = 9;
    // Header 8, count 2, entries 108 and closing offset 4 make 122. The three 16-bit depths take 6
    // bytes, too many for a 4-byte value field, so they are stored at 122 and the strip starts at
    // 128.
    const std::uint32_t bits_at = 8 + 2 + entries * 12 + 4;
    std::string file = "II*" + std::string(1, '\0') + le32(8) + le16(entries) + entry(256, 4, 1, width) +
                       entry(257, 4, 1, height) + entry(258, 3, 3, bits_at) + entry(259, 3, 1, 1) +
                       entry(262, 3, 1, 2) + entry(273, 4, 1, bits_at + 6) + entry(277, 3, 1, 3) +
                       entry(278, 4, 1, height) + entry(279, 4, 1, width * 6) + le32(0);
    return file + le16(16) + le16(16) + le16(16) + std::string(64, '\0');
}

}  // namespace

// Whatever a picture declares in a format no header reader here knows,
// FFmpeg decoding it cannot take more than the address space of a picture
// run, while an 8K picture of the accepted formats still converts within it.
TEST_F(ImageImportTest, FFmpegOnAPictureStaysWithinItsAddressSpace) {
    // run_sidecar is called directly, with the arguments and limits an import uses, because
    // copy_image_to_session would refuse .ppm and .tiff before FFmpeg started.
    const std::optional<fs::path> ffmpeg = qv::media::find_on_search_path("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    const auto convert = [&](const fs::path& source) {
        const fs::path output = temp() / (source.filename().string() + ".out.png");
        return qv::media::run_sidecar("FFmpeg", *ffmpeg, "ffmpeg",
                                      qv::media::copy_image_args("file:" + source.string(), output.string()),
                                      qv::media::kPictureRunLimits);
    };
    // Each declares a 16000x16000 picture of 16-bit RGB: 1.5 GB once decoded.
    const std::pair<const char*, std::string> hostile[] = {
        {"frame.ppm", "P6\n16000 16000\n65535\n" + std::string(1000, '\0')},
        {"scan.tiff", tiff_rgb48(16000, 16000)},
    };
    for (const auto& [name, bytes] : hostile) {
        const fs::path file = temp() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        const auto run = convert(file);
        ASSERT_TRUE(run) << name << ": " << run.message();
        // The program has to start and then fail; whether short data or a refused allocation
        // stopped it is left open.
        EXPECT_NE(run->exit_code, 0) << name;
        EXPECT_LT(std::uint64_t(run->peak_memory_kib) * 1024, qv::media::kPictureRunAddressSpace) << name;
    }
    for (const char* name : {"eight_k.gif", "eight_k.jpg"}) {
        const fs::path file = temp() / name;
        // The name is turned into a std::string because comparing two char pointers would compare
        // addresses, not text.
        run_real("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:size=7680x4320", "-frames:v", "1",
                            "-pix_fmt", name == std::string("eight_k.gif") ? "rgb8" : "yuvj420p", file.string()});
        const auto run = convert(file);
        ASSERT_TRUE(run) << name << ": " << run.message();
        EXPECT_EQ(run->exit_code, 0) << name << ": " << run->stderr_bytes;
        // 7680 x 4320 pixels at 3 bytes each are 97,200 KiB; a peak above that shows the run
        // really held a full frame while staying within the limit.
        EXPECT_GT(run->peak_memory_kib, 7680 * 4320 * 3 / 1024) << name;
    }
}
