#include "media/picture_size.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>
#include <string>

#include "common/regular_file.h"
#include "media/media_commands.h"
#include "media/test_support.h"

namespace qv::media {
namespace {

std::string be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le24(std::uint32_t v) { return le16(v & 0xffff) + char(v >> 16); }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// The first bytes of a file of each format the import takes, declaring
// the given size and ending with its last byte: no reader may need more.
const struct Format {
    const char* name;
    std::uint32_t largest_side;
    std::function<std::string(std::uint32_t w, std::uint32_t h)> head;
} kFormats[] = {
    {"PNG", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h);
     }},
    {"JPEG behind an Exif segment", 0xffff,
     [](std::uint32_t w, std::uint32_t h) {
         const std::string exif = "Exif" + std::string(300, '\0');
         return std::string("\xff\xd8", 2) + "\xff\xe1" + be16(2 + exif.size()) + exif + "\xff\xff" + "\xff\xc2" +
                be16(17) + "\x08" + be16(h) + be16(w);
     }},
    {"GIF", 0xffff, [](std::uint32_t w, std::uint32_t h) { return "GIF89a" + le16(w) + le16(h); }},
    {"BMP", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(h);
     }},
    {"BMP stored top row first", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(0u - h);
     }},
    {"WebP, lossy", 0x3fff,
     [](std::uint32_t w, std::uint32_t h) {
         return "RIFF" + le32(100) + "WEBP" + "VP8 " + le32(80) + std::string(3, '\0') + "\x9d\x01\x2a" + le16(w) + le16(h);
     }},
    {"WebP, lossless", 0x4000,
     [](std::uint32_t w, std::uint32_t h) {
         return "RIFF" + le32(100) + "WEBP" + "VP8L" + le32(80) + "\x2f" + le32((w - 1) | ((h - 1) << 14));
     }},
    {"WebP, extended", 0x1000000,
     [](std::uint32_t w, std::uint32_t h) {
         return "RIFF" + le32(100) + "WEBP" + "VP8X" + le32(10) + le32(0) + le24(w - 1) + le24(h - 1);
     }},
};

class PictureSizeTest : public testing::MediaTest {
protected:
    std::optional<PictureSize> size_of(const std::string& bytes) {
        const auto file = temp() / "picture";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const OpenedFile opened = open_regular_file(file.string());
        EXPECT_TRUE(opened.ok()) << opened.error;
        return declared_picture_size(opened.fd.get());
    }
};

TEST_F(PictureSizeTest, EveryFormatTellsItsDeclaredSizeAndACutHeaderTellsNone) {
    const struct {
        std::uint32_t width, height;
    } sizes[] = {{7680, 4320}, {7680, 4321}, {16384, 16384}, {1, 1}};
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        for (const auto& size : sizes) {
            const std::uint32_t w = std::min(size.width, format.largest_side);
            const std::uint32_t h = std::min(size.height, format.largest_side);
            const std::optional<PictureSize> told = size_of(format.head(w, h));
            ASSERT_TRUE(told) << w << "x" << h;
            EXPECT_EQ(told->width, w);
            EXPECT_EQ(told->height, h);
        }
        const std::string head = format.head(16384, 16384);
        for (std::size_t cut : {std::size_t{3}, std::size_t{9}, head.size() - 1}) {
            EXPECT_FALSE(size_of(head.substr(0, cut))) << "cut to " << cut;
        }
    }
}

TEST_F(PictureSizeTest, HeadersThatSayNothingUsableTellNone) {
    const std::string jpeg_start("\xff\xd8\xff", 3);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no picture at all", "just some text, long enough for every header"},
        {"an empty file", ""},
        {"a JPEG whose height comes later (DNL)",
         jpeg_start + "\xc0" + be16(17) + "\x08" + be16(0) + be16(640) + std::string(10, '\x01')},
        {"a JPEG whose data starts before any frame header", jpeg_start + "\xda" + be16(8) + std::string(10, '\0')},
        {"a JPEG segment claiming less than its own length", jpeg_start + "\xe0" + be16(1) + std::string(20, '\0')},
        {"a JPEG of nothing but segments", jpeg_start + "\xe0" + [] {
             std::string segments;
             for (int i = 0; i < 400; ++i) segments += be16(2) + "\xff\xe0";
             return segments;
         }()},
        {"a PNG whose first chunk is no IHDR",
         std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IDAT" + be32(16384) + be32(16384) + std::string(5, '\0')},
        {"a PNG of width 0", kFormats[0].head(0, 480)},
        {"a lossy WebP without its start code",
         "RIFF" + le32(100) + "WEBP" + "VP8 " + le32(80) + std::string(6, '\0') + le16(640) + le16(480)},
        {"a BMP of an unknown header", "BM" + std::string(12, '\0') + le32(20) + std::string(40, '\x7f')},
    };
    for (const auto& c : cases) EXPECT_FALSE(size_of(c.bytes)) << c.what;
}

// The import hands a picked file to FFmpeg, which would allocate whatever
// the header asks for: past the bound it is refused first, and what FFmpeg
// makes of a header it cannot be told is checked the same way.
TEST_F(PictureSizeTest, AnImportPastThePixelBoundNeverReachesFFmpeg) {
    const auto ran = temp() / "ffmpeg-ran";
    const AppHandle failing = fake_ffmpeg("echo ran > '" + ran.string() + "'; exit 1");
    const auto pick = [&](const std::string& bytes) {
        const auto file = temp() / "picked.png";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        std::filesystem::remove(ran);
        return copy_image_to_session(failing, file.string(), "s");
    };
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        for (const auto& [w, h] : {std::pair{7680u, 4321u}, std::pair{16384u, 16384u}, std::pair{100000u, 100000u}}) {
            const std::uint32_t width = std::min(w, format.largest_side);
            const std::uint32_t height = std::min(h, format.largest_side);
            if (std::uint64_t{width} * height <= std::uint64_t{7680} * 4320) continue;
            const Result<std::string> refused = pick(format.head(width, height));
            EXPECT_EQ(refused.message(), "画像が大きすぎます（" + std::to_string(width) + "×" + std::to_string(height) +
                                             "、上限は 7680×4320 の画素数）");
            EXPECT_FALSE(std::filesystem::exists(ran));
        }
        // Within the bound, or cut before it says: FFmpeg decides, as before.
        const std::string within = format.head(std::min(7680u, format.largest_side), std::min(4320u, format.largest_side));
        for (const std::string& bytes : {within, within.substr(0, within.size() - 1)}) {
            const Result<std::string> converted = pick(bytes);
            EXPECT_EQ(converted.message().rfind("画像の変換に失敗しました: exit=1", 0), 0u) << converted.message();
            EXPECT_TRUE(std::filesystem::exists(ran));
        }
    }

    // A picture FFmpeg made past the bound from a header nobody here reads.
    const auto made = temp() / "made.png";
    std::ofstream(made, std::ios::binary) << kFormats[0].head(16384, 16384) << std::string(32, '\0');
    const AppHandle inflating = fake_ffmpeg("cp '" + made.string() + "' \"$6\"");
    const auto picked = temp() / "unknown.webp";
    std::ofstream(picked) << "no header of a known format";
    const Result<std::string> refused = copy_image_to_session(inflating, picked.string(), "s");
    EXPECT_EQ(refused.message().rfind("画像の変換に失敗しました: PNG の画素数が多すぎます（16384×16384", 0), 0u)
        << refused.message();
    EXPECT_TRUE(std::filesystem::is_empty(media_root() / "s" / "screenshots"));
}

}  // namespace
}  // namespace qv::media
