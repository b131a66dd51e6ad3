/*
 * Builds small picture files byte by byte and checks what the header reader and the image import
 * make of them. kFormats holds builders of the shortest header that tells a size, and kHostile
 * holds longer files whose sizes disagree or whose format is unknown. The reader tests compare the
 * told size with the one built in. The import test runs the same bytes through
 * copy_image_to_session with a shell script in place of FFmpeg, and the file that script writes
 * shows whether it was started. The builders write the byte order and the length rules of each
 * format, so a mistake there shows up as a reader failure.
 */
#include "media/picture_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <utility>
#include <string>

#include "common/regular_file.h"
#include "media/media_commands.h"
#include "media/test_support.h"

namespace qv::media {
namespace {

// The braces make a string of exactly two bytes, so a zero byte is kept, and char() drops all but
// the low eight bits: 0x1234 gives 12 34.
std::string be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
// Three bytes, low one first: 16383 gives ff 3f 00. A WebP stores its canvas and frame sizes this
// way, each less one.
std::string le24(std::uint32_t v) { return le16(v & 0xffff) + char(v >> 16); }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// The first bytes of a file of each format the import takes, declaring
// the given size and ending with its last byte: no reader may need more.
const struct Format {
    const char* name;
    // The most the format's size field can hold. Tests clamp to it, because a larger side would
    // wrap or spill into neighbouring bits and the file would declare something else than the test
    // expects.
    std::uint32_t largest_side;
    // Has to end with the last byte the size depends on: the tests drop one byte from the result
    // and expect no size at all.
    std::function<std::string(std::uint32_t w, std::uint32_t h)> head;
} kFormats[] = {
    {"PNG", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         // The chunk claims 13 data bytes but the string stops after the eight that hold the size,
         // so a reader that insists on the whole IHDR would fail here.
         return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h);
     }},
    {"JPEG behind an Exif segment", 0xffff,
     [](std::uint32_t w, std::uint32_t h) {
         // A segment's length counts its own two bytes, hence 2 + 304 = 306 for this one. The
         // reader has to step over it to find the frame header. The extra ff ff before the marker
         // are fill bytes, which may precede any marker.
         const std::string exif = "Exif" + std::string(300, '\0');
         return std::string("\xff\xd8", 2) + "\xff\xe1" + be16(2 + exif.size()) + exif + "\xff\xff" + "\xff\xc2" +
                be16(17) + "\x08" + be16(h) + be16(w);
     }},
    {"GIF", 0xffff, [](std::uint32_t w, std::uint32_t h) { return "GIF89a" + le16(w) + le16(h); }},
    {"BMP", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         // The twelve zero bytes are the rest of the 14-byte file header, and 40 is the length of
         // the info header that holds the size.
         return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(h);
     }},
    {"BMP stored top row first", 0x7fffffff,
     [](std::uint32_t w, std::uint32_t h) {
         // A negative height marks rows stored from the top. 0u - h writes it in two's complement,
         // so 4320 becomes 0xffffef20, and the reader must tell 4320 again.
         return "BM" + std::string(12, '\0') + le32(40) + le32(w) + le32(0u - h);
     }},
    {"WebP, lossy", 0x3fff,
     [](std::uint32_t w, std::uint32_t h) {
         // The first three bytes are the frame tag, with the lowest bit clear for a key frame, and
         // the start code follows. Each side has 14 bits, and the two bits above them are a scale,
         // which is why the largest side is 0x3fff.
         return "RIFF" + le32(100) + "WEBP" + "VP8 " + le32(80) + std::string(3, '\0') + "\x9d\x01\x2a" + le16(w) + le16(h);
     }},
    {"WebP, lossless", 0x4000,
     [](std::uint32_t w, std::uint32_t h) {
         // Both sides are stored less one, in 14 bits each: 16384 fits as 16383, and 1×1 gives a
         // zero word.
         return "RIFF" + le32(100) + "WEBP" + "VP8L" + le32(80) + "\x2f" + le32((w - 1) | ((h - 1) << 14));
     }},
    {"WebP, extended", 0x1000000,
     [](std::uint32_t w, std::uint32_t h) {
         return "RIFF" + le32(100) + "WEBP" + "VP8X" + le32(10) + le32(0) + le24(w - 1) + le24(h - 1);
     }},
};

// JPEG pieces: a frame header of three components, a scan whose data holds
// a stuffed byte and a restart marker, the start and the end of an image.
std::string jpeg_frame(char marker, std::uint32_t w, std::uint32_t h) {
    // The length 17 is made of its own two bytes, one for precision, four for the sizes, one for
    // the component count and three for each of three components. The explicit 9 keeps the zero
    // byte inside the literal from ending it.
    return std::string("\xff") + marker + be16(17) + "\x08" + be16(h) + be16(w) + "\x03" +
           std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
}
// The header's 12 bytes are followed by nine of scan data: ff 00 is a stuffed ff, ff d0 a restart
// marker, and the closing ff ff fill bytes before whatever marker the caller appends.
const std::string kJpegScan = std::string("\xff\xda", 2) + be16(12) + std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10) +
                              std::string("\x12\xff\x00\x34\xff\xd0\x56\xff\xff", 9);
const std::string kSoi("\xff\xd8", 2);
const std::string kEoi("\xff\xd9", 2);

// The checksum is written as four zero bytes, not computed. That is enough where the declared size
// decides, but PngChunkCheck would stop at such a chunk.
std::string png_chunk(const char* type, const std::string& data) { return be32(data.size()) + type + data + be32(0); }
const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
std::string png_ihdr(std::uint32_t w, std::uint32_t h) {
    // Depth 8 and colour type 2 (RGB), then compression, filter and interlace methods of zero.
    return png_chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5));
}

// The image sits at position 0,0, so whether it goes past the screen depends on its size alone.
std::string gif_image(std::uint32_t w, std::uint32_t h) {
    // descriptor without a local colour table, LZW code size, one data block
    return "\x2c" + le16(0) + le16(0) + le16(w) + le16(h) + std::string("\x00\x02\x02\x44\x01\x00", 6);
}
// The flag byte 0x80 announces a table of two colours, three bytes each. A reader has to step over
// those six bytes and the extension to reach the first block.
std::string gif(std::uint32_t screen_w, std::uint32_t screen_h, const std::string& blocks) {
    // a global colour table of two colours, then a graphic control extension
    return "GIF89a" + le16(screen_w) + le16(screen_h) + std::string("\x80\x00\x00", 3) + std::string(6, '\x7f') +
           std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8) + blocks + "\x3b";
}

std::string riff_chunk(const char* type, const std::string& data) {
    // The length leaves out the padding byte that brings odd data to an even size. A VP8L chunk
    // from vp8l() holds five bytes, says 5 and takes six, and the next chunk starts after the
    // sixth.
    return type + le32(data.size()) + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
// The RIFF length counts the four bytes of "WEBP" but not the eight before them.
std::string webp(const std::string& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WEBP" + chunks; }
std::string webp_canvas(std::uint32_t w, std::uint32_t h) { return riff_chunk("VP8X", le32(0x02) + le24(w - 1) + le24(h - 1)); }
std::string vp8l(std::uint32_t w, std::uint32_t h) { return riff_chunk("VP8L", "\x2f" + le32((w - 1) | ((h - 1) << 14))); }
// The frame's own size and that of the bitstream inside it are given separately, so a test can
// make them disagree. Position and duration fill the other three-byte fields.
std::string webp_frame(std::uint32_t w, std::uint32_t h, const std::string& bitstream) {
    return riff_chunk("ANMF", le24(0) + le24(0) + le24(w - 1) + le24(h - 1) + le24(100) + std::string(1, '\0') + bitstream);
}

// Files whose first frame header is small and a later one is not, and files
// of formats no reader here knows, under picture names.
const struct Hostile {
    const char* what;
    // The name the file is picked under. Some do not match the contents, such as a GIF called
    // anim.png, so an import that trusts the extension would give another answer.
    const char* name;
    std::string bytes;
    std::optional<PictureSize> largest;  // nothing: the file is of no known format
} kHostile[] = {
    {"a progressive JPEG whose first frame header is small", "progressive.jpg",
     kSoi + jpeg_frame('\xc0', 16, 16) + kJpegScan + jpeg_frame('\xc2', 16000, 16000) + kJpegScan + kEoi,
     PictureSize{16000, 16000}},
    {"a hierarchical JPEG, the whole picture in its DHP", "hierarchical.jpeg",
     kSoi + jpeg_frame('\xde', 16000, 12000) + jpeg_frame('\xc5', 16, 16) + kJpegScan + kEoi, PictureSize{16000, 12000}},
    {"a second JPEG image after the first one's end", "two.jpg",
     kSoi + jpeg_frame('\xc0', 16, 16) + kJpegScan + kEoi + kSoi + jpeg_frame('\xc1', 9000, 9000) + kJpegScan + kEoi,
     PictureSize{9000, 9000}},
    {"a JPEG frame header behind bytes between segments", "junk.jpg",
     kSoi + jpeg_frame('\xc0', 16, 16) + "junk" + jpeg_frame('\xc2', 8000, 4400) + kJpegScan + kEoi,
     PictureSize{8000, 4400}},
    {"a GIF whose second image is larger than its screen", "anim.png",
     gif(16, 16, gif_image(16, 16) + gif_image(16000, 16000)), PictureSize{16000, 16000}},
    {"an animated WebP whose frame is larger than its canvas", "anim.webp",
     webp(webp_canvas(16, 16) + riff_chunk("ANIM", std::string(6, '\0')) + webp_frame(16000, 16000, vp8l(16, 16))),
     PictureSize{16000, 16000}},
    {"a WebP whose bitstream is larger than its canvas", "still.webp", webp(webp_canvas(16, 16) + vp8l(16384, 16384)),
     PictureSize{16384, 16384}},
    {"an animated PNG whose frame is larger than its picture", "anim.png",
     kPngSignature + png_ihdr(16, 16) + png_chunk("acTL", be32(2) + be32(0)) + png_chunk("IDAT", "x") +
         png_chunk("fcTL", be32(1) + be32(16000) + be32(16000) + std::string(14, '\0')) + png_chunk("IEND", ""),
     PictureSize{16000, 16000}},
    {"a TIFF", "scan.png", "II*" + std::string(1, '\0') + le32(8) + std::string(122, '\x01'), std::nullopt},
    {"a PPM", "frame.png", "P6\n16000 16000\n255\n" + std::string(1000, '\0'), std::nullopt},
    {"text", "notes.jpg", "just some text, long enough for every header", std::nullopt},
};

class PictureSizeTest : public testing::MediaTest {
protected:
    // Goes through a real file so that the overload taking a descriptor is tested too. The
    // temporary stream is closed at the end of its statement, so all bytes are written before the
    // file is opened again.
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
        // The largest picture allowed, one row more, a size beyond a lossy WebP's 14 bits, and the
        // smallest. The reader tells sizes past the bound as well, since refusing them is left to
        // its caller.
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
        // Cuts inside the signature, a little after it, and just before the last byte of the size.
        // For a GIF, whose header here is ten bytes, the last two are the same cut.
        for (std::size_t cut : {std::size_t{3}, std::size_t{9}, head.size() - 1}) {
            EXPECT_FALSE(size_of(head.substr(0, cut))) << "cut to " << cut;
        }
    }
}

TEST_F(PictureSizeTest, HeadersThatSayNothingUsableTellNone) {
    // Ends with the ff of the next marker, so each case goes on with the marker's second byte.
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
             // Length 2 means a segment with no contents. Each round closes one and opens the
             // next, so the file ends in a segment cut short after 400 empty ones.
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

TEST_F(PictureSizeTest, EveryFrameHeaderCountsAndUnknownFormatsAreTold) {
    for (const Hostile& file : kHostile) {
        const PictureHeaders headers = read_picture_headers(file.bytes);
        // An entry without an expected size stands for an unknown format, so the format must be
        // empty for exactly those.
        EXPECT_EQ(headers.format.empty(), !file.largest) << file.what;
        if (!file.largest) continue;
        ASSERT_TRUE(headers.largest) << file.what;
        EXPECT_EQ(headers.largest->width, file.largest->width) << file.what;
        EXPECT_EQ(headers.largest->height, file.largest->height) << file.what;
    }
    // Stuffed bytes and restart markers in a scan's data are no frame header.
    const std::string scans = kSoi + jpeg_frame('\xc2', 640, 480) + kJpegScan + kJpegScan + kEoi;
    const std::optional<PictureSize> progressive = declared_picture_size(scans);
    ASSERT_TRUE(progressive);
    EXPECT_EQ(progressive->width, 640u);
    EXPECT_EQ(progressive->height, 480u);
}

// The import hands a picked file to FFmpeg, which would allocate whatever
// any frame header asks for and reads far more formats than the picker
// offers: past the bound, of no known format, or of a size no header
// tells, it is refused first; what FFmpeg makes is checked the same way.
TEST_F(PictureSizeTest, AnImportPastThePixelBoundNeverReachesFFmpeg) {
    const auto ran = temp() / "ffmpeg-ran";
    // Writes its arguments one to a line into `ran` and then fails. The existence of that file
    // tells that FFmpeg was started, and its lines tell with what.
    const AppHandle failing = fake_ffmpeg("printf '%s\\n' \"$@\" > '" + ran.string() + "'; exit 1");
    const auto pick = [&](const std::string& bytes, const std::string& name = "picked.png") {
        const auto file = temp() / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Left over from an earlier call, the file would look like a run of this one.
        std::filesystem::remove(ran);
        // The path is returned as well because some refusals quote it.
        return std::pair{copy_image_to_session(failing, file.string(), "s"), file.string()};
    };
    const auto too_large = [](std::uint32_t width, std::uint32_t height) {
        return "画像が大きすぎます（" + std::to_string(width) + "×" + std::to_string(height) + "、上限は 7680×4320 の画素数）";
    };
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        for (const auto& [w, h] : {std::pair{7680u, 4321u}, std::pair{16384u, 16384u}, std::pair{100000u, 100000u}}) {
            const std::uint32_t width = std::min(w, format.largest_side);
            const std::uint32_t height = std::min(h, format.largest_side);
            // Skips a size that clamping brings back within the bound. No present format does so:
            // even the smallest limit gives 16383×16383. The product needs 64 bits, as
            // 100000×100000 is past what 32 can hold.
            if (std::uint64_t{width} * height <= std::uint64_t{7680} * 4320) continue;
            EXPECT_EQ(pick(format.head(width, height)).first.message(), too_large(width, height));
            EXPECT_FALSE(std::filesystem::exists(ran));
        }
        // Within the bound FFmpeg decides; cut before it says, nothing does.
        const std::string within = format.head(std::min(7680u, format.largest_side), std::min(4320u, format.largest_side));
        const auto [converted, picked] = pick(within);
        // rfind from position 0 is a test for a prefix, so the text after the exit status may
        // vary.
        EXPECT_EQ(converted.message().rfind("画像の変換に失敗しました: exit=1", 0), 0u) << converted.message();
        // A private copy of the bytes checked, named by their format; not the
        // name FFmpeg would open again.
        const std::vector<std::string> args = testing::lines_of(ran);
        const auto input = std::find(args.begin(), args.end(), "-i");
        // Without an argument after -i, reading input[1] below would run past the vector.
        ASSERT_LT(input + 1, args.end());
        EXPECT_NE(input[1].find("/source." + std::string(read_picture_headers(within).format)), std::string::npos)
            << input[1];
        EXPECT_EQ(input[1].find(picked), std::string::npos) << input[1];
        const auto [cut, path] = pick(within.substr(0, within.size() - 1));
        EXPECT_EQ(cut.message(), "画像の大きさをヘッダーから読み取れません（壊れた画像ファイルです）: " + path);
        EXPECT_FALSE(std::filesystem::exists(ran));
    }
    for (const Hostile& file : kHostile) {
        const auto [refused, path] = pick(file.bytes, file.name);
        EXPECT_EQ(refused.message(),
                  file.largest ? too_large(file.largest->width, file.largest->height)
                               : "画像ファイルの中身が PNG・JPEG・WebP・GIF・BMP のいずれでもありません: " + path)
            << file.what;
        EXPECT_FALSE(std::filesystem::exists(ran)) << file.what;
    }

    // A picture FFmpeg made past the bound from a header that said less.
    const auto made = temp() / "made.png";
    // Needs kFormats[0] to be the PNG. Its 24 bytes fall short of the 29 that facts_from reads
    // first, and the zeros fill the rest. Checksum and image data can be missing because the size
    // is checked before them.
    std::ofstream(made, std::ios::binary) << kFormats[0].head(16384, 16384) << std::string(32, '\0');
    // The empty loop leaves the last argument in `last`, taken here as the output path, and the
    // oversized PNG is copied there as if FFmpeg had made it.
    const AppHandle inflating = fake_ffmpeg("for last; do :; done; cp '" + made.string() + "' \"$last\"");
    const auto picked = temp() / "small.webp";
    // Declares 16×16, so the check before FFmpeg lets it through and only the check of the result
    // can refuse.
    std::ofstream(picked, std::ios::binary) << webp(vp8l(16, 16));
    const Result<std::string> refused = copy_image_to_session(inflating, picked.string(), "s");
    EXPECT_EQ(refused.message().rfind("画像の変換に失敗しました: PNG の画素数が多すぎます（16384×16384", 0), 0u)
        << refused.message();
    // A refused result must leave nothing behind. is_empty throws for a missing directory, so the
    // import has to have created it.
    EXPECT_TRUE(std::filesystem::is_empty(media_root() / "s" / "screenshots"));
}

}  // namespace
}  // namespace qv::media
