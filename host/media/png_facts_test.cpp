/*
 * Builds small PNG files in memory and checks which of them the header readers, the IDAT join, the
 * streaming chunk check and the screenshot commands take or refuse. ihdr() makes the header's
 * data, chunk() or checked_chunk() frames it, and png() puts the signature in front. Files framed
 * by chunk() carry zero checks and suit only the readers that skip them; PngChunkCheck compares
 * the checks and needs checked_chunk(). Tests that go through the commands write each file under
 * s/screenshots in the media root, then ask for it by session and id.
 */
#include "media/png_facts.h"

#include "common/regular_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "media/base64.h"
#include "media/media_commands.h"

#include "media/test_support.h"

namespace qv::media {
namespace {

// Frames one chunk: length, type, data and four zero bytes in the place of the check. The length
// counts the data alone and is written high byte first, so three bytes of IDAT data give 00 00 00
// 03 and a chunk of 4 + 4 + 3 + 4 = 15 bytes.
Bytes chunk(const std::string& type, const Bytes& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);  // the checks are not read
    return out;
}

// The 13 data bytes of an IHDR: width and height in four bytes each, high byte first, then depth,
// colour type, the compression and filter methods, both 0, and the interlace method. No value is
// checked, so a test can ask for a width of 0 or a depth the colour type does not allow.
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace) {
    return {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
            std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
            depth, colour, 0, 0, interlace};
}

// Joins the signature and the chunks in the order given and adds nothing, so an IHDR or IEND left
// out by a test stays out.
Bytes png(const std::vector<Bytes>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

class PngFactsTest : public testing::MediaTest {};

TEST_F(PngFactsTest, SizeAndWhetherAPdfTakesTheDataAsItIs) {
    const Bytes idat = chunk("IDAT", {1, 2, 3});
    const Bytes end = chunk("IEND", {});
    struct Case {
        const char* name;
        Bytes file;
        bool plain;
    };
    // The true case has a pHYs chunk before its IDAT: an extra chunk alone does not spoil
    // plain_rgb, while a tRNS in the same place does. The three IDAT bytes are no zlib stream,
    // which does not matter as the image data is not read.
    const std::vector<Case> cases = {
        {"8-bit RGB", png({chunk("IHDR", ihdr(1920, 1080, 8, 2, 0)), chunk("pHYs", Bytes(9)), idat, end}), true},
        {"with alpha", png({chunk("IHDR", ihdr(1920, 1080, 8, 6, 0)), idat, end}), false},
        {"16-bit", png({chunk("IHDR", ihdr(1920, 1080, 16, 2, 0)), idat, end}), false},
        {"interlaced", png({chunk("IHDR", ihdr(1920, 1080, 8, 2, 1)), idat, end}), false},
        {"palette", png({chunk("IHDR", ihdr(1920, 1080, 8, 3, 0)), chunk("PLTE", Bytes(3)), idat, end}), false},
        {"transparent colour", png({chunk("IHDR", ihdr(1920, 1080, 8, 2, 0)), chunk("tRNS", Bytes(6)), idat, end}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = temp() / (std::string(c.name) + ".png");
        // The temporary stream ends with this statement, which flushes and closes the file before
        // it is opened for reading below.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
        const qv::OpenedFile opened = qv::open_regular_file(file.string());
        ASSERT_TRUE(opened.ok()) << opened.error;
        // The descriptor reader and the memory reader get the same bytes and must give the same
        // facts.
        for (const Result<PngFacts>& facts : {read_png_facts(opened.fd.get()), png_facts(c.file)}) {
            ASSERT_TRUE(facts) << facts.message();
            EXPECT_EQ(facts->width, 1920u);
            EXPECT_EQ(facts->height, 1080u);
            EXPECT_EQ(facts->plain_rgb, c.plain);
        }
    }
}

TEST_F(PngFactsTest, FilesThatAreNoPicturesAreRefused) {
    // In turn: a foreign signature, a width of 0, an IEND with no IDAT before it, and a file that
    // ends right after its IHDR. The last two declare a good size, so they show that a header
    // without image data is not enough.
    const std::vector<Bytes> bad = {
        Bytes{'G', 'I', 'F', '8'},
        png({chunk("IHDR", ihdr(0, 5, 8, 2, 0)), chunk("IDAT", {1}), chunk("IEND", {})}),
        png({chunk("IHDR", ihdr(5, 5, 8, 2, 0)), chunk("IEND", {})}),
        png({chunk("IHDR", ihdr(5, 5, 8, 2, 0))}),
    };
    for (const Bytes& file : bad) EXPECT_FALSE(png_facts(file));
    EXPECT_FALSE(read_png_facts(-1));
}

TEST_F(PngFactsTest, ImageDataIsEveryIdatJoined) {
    // The tEXt chunk between the two IDATs must be stepped over, and its byte 9 must not turn up
    // in the joined data.
    const Bytes file = png({chunk("IHDR", ihdr(5, 5, 8, 2, 0)), chunk("IDAT", {1, 2}), chunk("tEXt", {9}),
                            chunk("IDAT", {3}), chunk("IEND", {})});
    EXPECT_EQ(png_image_data(file).value(), (Bytes{1, 2, 3}));
    // IEND takes 12 bytes, so dropping 14 also takes two bytes off the last IDAT's check. The data
    // byte 3 is still there, yet the file must be refused.
    Bytes cut(file.begin(), file.end() - 14);
    EXPECT_FALSE(png_image_data(cut));
}

// PNG's CRC-32, bit by bit: the checks a whole file carries.
std::uint32_t png_crc(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // Bits are taken lowest first, hence the right shift and the reversed polynomial. 0u - 1
        // is all ones and mixes the polynomial in, 0u - 0 is zero and leaves it out. The four
        // letters IEND give 0xAE426082 after the final inversion.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Puts the real check in place of chunk()'s zeros. It covers the type and the data but not the
// length, so `body` drops the first four bytes and the last four; for an empty IEND just the four
// letters remain. The shifts 24, 16, 8, 0 append it high byte first.
Bytes checked_chunk(const std::string& type, const Bytes& data) {
    Bytes out = chunk(type, data);
    Bytes body(out.begin() + 4, out.end() - 4);
    const std::uint32_t crc = png_crc(body);
    out.resize(out.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(crc >> shift));
    return out;
}

// The qualified call picks the test support's function of the same name, whose text is copied into
// Bytes.
Bytes whole_png(std::uint32_t w, std::uint32_t h) {
    const std::string file = qv::media::testing::whole_png(w, h);
    return Bytes(file.begin(), file.end());
}

// Feeds the file in steps of `piece` bytes, the last one shorter: 10 bytes by 7 arrive as 7 and 3.
// `piece` must be above 0, or the loop would not move on. The check is made without image data, so
// what the IDATs hold is not judged.
std::optional<std::string> chunk_check_fault(const Bytes& file, std::size_t piece) {
    PngChunkCheck check;
    for (std::size_t at = 0; at < file.size(); at += piece) {
        check.feed(std::string_view(reinterpret_cast<const char*>(file.data()) + at, std::min(piece, file.size() - at)));
    }
    return check.fault();
}

// A planted picture over the bound is refused by every reader of a header on
// the host, before anything could decode it: the header reads of a session's
// screenshots, the facts an export or a crop takes, the check a load of an
// archive makes as it unpacks.
TEST_F(PngFactsTest, PicturesOverThePixelBoundAreRefusedByEveryReader) {
    struct Case {
        const char* what;
        std::uint32_t width, height;
        bool refused;
    };
    // The bound counts pixels, 7680 × 4320 = 33,177,600, and does not limit each side: 4320 × 7680
    // meets it exactly and passes, 7680 × 4321 = 33,185,280 does not. The largest sides need a
    // 64-bit product, since 0x7FFFFFFF squared wraps to 1 in 32 bits.
    const Case cases[] = {
        {"a planted 16384×16384 picture", 16384, 16384, true},
        {"one row past an 8K frame", 7680, 4321, true},
        {"a strip as many pixels long", 1, 40'000'000, true},
        {"the largest side the format takes", 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"an 8K frame", 7680, 4320, false},
        {"an 8K frame on its side", 4320, 7680, false},
        {"full HD", 1920, 1080, false},
    };
    const auto folder = media_root() / "s" / "screenshots";
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = whole_png(c.width, c.height);
        const std::string id = "img_" + std::to_string(c.width) + "x" + std::to_string(c.height);
        std::ofstream(folder / (id + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        // Stops after the height, so only the start of the message is compared and its ending
        // stays open.
        const std::string refusal = "PNG の画素数が多すぎます（" + std::to_string(c.width) + "×" + std::to_string(c.height);

        const nlohmann::ordered_json header = read_screenshot_headers("s", {id})[id];
        const qv::OpenedFile opened = qv::open_regular_file((folder / (id + ".png")).string());
        ASSERT_TRUE(opened.ok()) << opened.error;
        const Result<PngFacts> from_file = read_png_facts(opened.fd.get());
        const Result<PngFacts> from_bytes = png_facts(file);
        if (c.refused) {
            EXPECT_FALSE(header.contains("width"));
            // The refusal may stand anywhere in the session reader's error; the readers below must
            // open with it, which is what rfind(refusal, 0) == 0 asks.
            EXPECT_NE(header.value("error", "").find(refusal), std::string::npos) << header.dump();
            EXPECT_EQ(from_file.message().rfind(refusal, 0), 0u) << from_file.message();
            EXPECT_EQ(from_bytes.message().rfind(refusal, 0), 0u) << from_bytes.message();
            // Steps of 1 and 7 bytes split the signature and the IHDR between feeds; the refusal
            // must not depend on where the cuts fall.
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, file.size()}) {
                EXPECT_EQ(chunk_check_fault(file, piece).value_or("").rfind(refusal, 0), 0u) << piece;
            }
        } else {
            EXPECT_EQ(header.value("width", 0u), c.width) << header.dump();
            EXPECT_TRUE(from_file && from_bytes);
            EXPECT_EQ(chunk_check_fault(file, 1), std::nullopt);
        }
    }
}

// The commands that hand picture bytes to the page, or take them from it,
// give or store none whose header declares more pixels than the bound,
// and read no more of it than its header. What declares no size is
// handed out as before: the page's own readers judge it.
TEST_F(PngFactsTest, PicturesOverThePixelBoundAreNeitherHandedOutNorStored) {
    // The size is complete after 24 bytes: 8 of signature, 4 of length, 4 of type, 4 of width and
    // 4 of height. A cut there is refused, while a cut at 20 loses the height, declares no size
    // and is taken.
    const Bytes huge = whole_png(16384, 16384);
    const struct {
        const char* what;
        Bytes file;
        std::string refusal;  // empty: taken
    } cases[] = {
        {"an 8K frame", whole_png(7680, 4320), ""},
        {"one row past an 8K frame", whole_png(7680, 4321), "PNG の画素数が多すぎます（7680×4321"},
        {"16384×16384 declared over a few bytes of data", huge, "PNG の画素数が多すぎます（16384×16384"},
        {"16384×16384 declared, cut after the IHDR", Bytes(huge.begin(), huge.begin() + 24),
         "PNG の画素数が多すぎます（16384×16384"},
        {"a header cut inside the IHDR", Bytes(huge.begin(), huge.begin() + 20), ""},
        {"a header that names no IHDR", png({checked_chunk("IDAT", {1, 2, 3})}), ""},
    };
    const auto folder = media_root() / "s" / "screenshots";
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "img_" + std::to_string(++n);
        std::ofstream(folder / (id + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        const Result<Bytes> bytes = read_screenshot_bytes("s", id);
        const Result<std::string> data_url = read_screenshot_base64("s", id);
        const Result<std::string> written =
            write_screenshot_base64("s", "data:image/png;base64," + base64_encode(view_of(c.file)));
        if (c.refusal.empty()) {
            ASSERT_TRUE(bytes) << bytes.message();
            EXPECT_EQ(*bytes, c.file);
            EXPECT_TRUE(data_url) << data_url.message();
            ASSERT_TRUE(written) << written.message();
            // The write stored a second copy under an id of its own. Removing it leaves one file
            // per case, which the count at the end relies on.
            std::filesystem::remove(folder / (*written + ".png"));
            continue;
        }
        // A read names the id between its own opening words and the refusal; the write further
        // down has no id to name.
        EXPECT_EQ(bytes.message().rfind("画像の読み込みに失敗しました: " + id + ": " + c.refusal, 0), 0u) << bytes.message();
        EXPECT_EQ(data_url.message(), bytes.message());
        EXPECT_EQ(written.message().rfind("画像の保存に失敗しました: " + c.refusal, 0), 0u) << written.message();
    }
    // Nothing refused was stored under a new id.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              std::ssize(cases));
}

// compressBound gives the most room the output can need, and compress2 puts the real length back
// into `size`. Without the last resize, unused bytes would trail the stream.
Bytes deflated(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// A 4 x 3 RGB picture whose IDAT chunks hold `data` in the pieces given.
Bytes rgb_png(const std::vector<Bytes>& idats, std::uint8_t interlace = 0) {
    std::vector<Bytes> chunks = {checked_chunk("IHDR", ihdr(4, 3, 8, 2, interlace))};
    for (const Bytes& data : idats) chunks.push_back(checked_chunk("IDAT", data));
    chunks.push_back(checked_chunk("IEND", {}));
    return png(chunks);
}

// A picture whose chunks are whole but whose data a decoder cannot take is
// refused by the check with the image data, as its bytes arrive and from its
// file, and by the header reads an export takes its pictures by; the chunk
// check alone lets it pass, as it does for candidates.
TEST_F(PngFactsTest, ImageDataMustInflateToTheRowsTheHeaderDeclares) {
    // A row is 1 filter byte and 4 × 3 colour bytes, 13 in all, so three rows take 39 and the
    // second opens at index 13. Filter types run from 0 to 4, which makes a 5 there unknown.
    const Bytes rows(3 * (1 + 4 * 3), 0);  // filter byte 0, black pixels
    const Bytes stream = deflated(rows);
    Bytes bad_filter = rows;
    bad_filter[13] = 5;  // the second row's filter byte
    // Adam7 over 4 x 3: passes 2 and 3 hold no pixel; 1 and 4 one each, 5 one
    // row of 2, 6 two rows of 2, 7 one row of 4.
    const Bytes interlaced_rows((1 + 3) + (1 + 3) + (1 + 6) + 2 * (1 + 6) + (1 + 12), 0);
    Bytes not_zlib = stream;
    not_zlib[0] = 0x00;  // no deflate method in the stream's header
    struct Case {
        const char* what;
        Bytes file;
        bool whole;
    };
    // The last four bytes of the stream are zlib's checksum, so cutting 6 also takes compressed
    // data. The two cases of wrong length inflate without error, but to 26 and 40 bytes where the
    // header asks for 39. Colour type 2 goes with depths 8 and 16, not 4.
    const Case cases[] = {
        {"the rows in one stream", rgb_png({stream}), true},
        {"the stream over two chunks", rgb_png({Bytes(stream.begin(), stream.begin() + 5), Bytes(stream.begin() + 5, stream.end())}), true},
        {"an interlaced picture", rgb_png({deflated(interlaced_rows)}, 1), true},
        {"bytes after the stream's end", rgb_png({stream, {1, 2, 3}}), true},
        {"data that is no zlib stream", rgb_png({not_zlib}), false},
        {"random bytes", rgb_png({{0x12, 0x34, 0x56, 0x78, 0x9a}}), false},
        {"a stream cut short", rgb_png({Bytes(stream.begin(), stream.end() - 6)}), false},
        {"one row short", rgb_png({deflated(Bytes(rows.begin(), rows.end() - 13))}), false},
        {"one byte more than the rows", rgb_png({deflated([&] { Bytes more = rows; more.push_back(0); return more; }())}), false},
        {"a filter type no decoder knows", rgb_png({deflated(bad_filter)}), false},
        {"no image data", png({checked_chunk("IHDR", ihdr(4, 3, 8, 2, 0)), checked_chunk("IEND", {})}), false},
        {"a bit depth RGB does not take", png({checked_chunk("IHDR", ihdr(4, 3, 4, 2, 0)), checked_chunk("IDAT", stream), checked_chunk("IEND", {})}), false},
    };
    const auto folder = media_root() / "s" / "screenshots";
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.file.size()}) {
            // A fresh check for each step size, because a check carries its state from feed to
            // feed.
            PngChunkCheck check(true);
            for (std::size_t at = 0; at < c.file.size(); at += piece) {
                check.feed(std::string_view(reinterpret_cast<const char*>(c.file.data()) + at, std::min(piece, c.file.size() - at)));
            }
            EXPECT_EQ(check.fault().has_value(), !c.whole) << piece << ": " << check.fault().value_or("");
        }
        const std::string id = "img_" + std::to_string(++n);
        std::ofstream(folder / (id + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        const qv::OpenedFile opened = qv::open_regular_file((folder / (id + ".png")).string());
        ASSERT_TRUE(opened.ok()) << opened.error;
        EXPECT_EQ(png_data_fault(opened.fd.get()).has_value(), !c.whole);
        const nlohmann::ordered_json header = read_screenshot_headers("s", {id})[id];
        EXPECT_EQ(header.contains("width"), c.whole) << header.dump();
        // The picture without an IDAT has 8 + 25 + 12 = 45 bytes and is left out here. An IDAT
        // adds 12 bytes and its data, so the five random bytes already make 62.
        if (!c.whole && c.file.size() > 60) {
            EXPECT_EQ(chunk_check_fault(c.file, 1), std::nullopt) << "the chunks alone are whole";
        }
    }
}

// What a load of an archive leaves out as a damaged picture, whichever way
// the bytes arrive.
TEST_F(PngFactsTest, TheChunkCheckFindsEveryDamage) {
    const Bytes whole = whole_png(4, 3);
    Bytes bad_check = whole;
    // After the signature the IHDR's length starts at byte 8, its type at 12, its data at 16 and
    // its check at 29. Byte 30 thus lies in the stored check, and the declared size stays 4 × 3.
    bad_check[30] ^= 1;  // in IHDR's data
    Bytes trailing = whole;
    trailing.push_back(0);
    struct Case {
        const char* what;
        Bytes file;
        std::optional<std::string> fault;
    };
    // Fewer bytes than a signature count as no PNG, not as a cut one. The overlong chunk declares
    // 0x80000000 bytes, one more than the format's limit of 0x7FFFFFFF, and is refused on its
    // header with no data behind it.
    const Case cases[] = {
        {"a whole PNG", whole, std::nullopt},
        {"bytes after IEND, which decoders ignore", trailing, std::nullopt},
        {"nothing", {}, "PNG ではありません"},
        {"half a signature", Bytes(whole.begin(), whole.begin() + 4), "PNG ではありません"},
        {"no PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "PNG ではありません"},
        {"cut in the last chunk", Bytes(whole.begin(), whole.end() - 1), "PNG が途中で切れています"},
        {"cut after IHDR", Bytes(whole.begin(), whole.begin() + 33), "PNG が途中で切れています"},
        {"a chunk check that does not match", bad_check, "PNG のチェックサムが一致しません"},
        {"another chunk first", png({checked_chunk("IDAT", {1}), checked_chunk("IEND", {})}), "PNG の IHDR がありません"},
        {"a size of 0", png({checked_chunk("IHDR", ihdr(0, 3, 8, 6, 0)), checked_chunk("IEND", {})}), "PNG の大きさが 0 です"},
        {"a chunk longer than the format allows",
         png({checked_chunk("IHDR", ihdr(4, 3, 8, 6, 0)), Bytes{0x80, 0, 0, 0, 'I', 'D', 'A', 'T'}}),
         "PNG のチャンクの長さが不正です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the empty file the step becomes 1 and nothing is fed, so the fault is asked of a
        // check that has seen no byte.
        for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::max<std::size_t>(c.file.size(), 1)}) {
            EXPECT_EQ(chunk_check_fault(c.file, piece), c.fault) << piece;
        }
    }
}

}  // namespace
}  // namespace qv::media
