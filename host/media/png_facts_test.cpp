#include "media/png_facts.h"

#include "common/regular_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media/test_support.h"

namespace qv::media {
namespace {

Bytes chunk(const std::string& type, const Bytes& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);  // the checks are not read
    return out;
}

Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace) {
    return {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
            std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h),
            depth, colour, 0, 0, interlace};
}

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
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), c.file.size());
        const qv::OpenedFile opened = qv::open_regular_file(file.string());
        ASSERT_TRUE(opened.ok()) << opened.error;
        for (const Result<PngFacts>& facts : {read_png_facts(opened.fd.get()), png_facts(c.file)}) {
            ASSERT_TRUE(facts) << facts.message();
            EXPECT_EQ(facts->width, 1920u);
            EXPECT_EQ(facts->height, 1080u);
            EXPECT_EQ(facts->plain_rgb, c.plain);
        }
    }
}

TEST_F(PngFactsTest, FilesThatAreNoPicturesAreRefused) {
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
    const Bytes file = png({chunk("IHDR", ihdr(5, 5, 8, 2, 0)), chunk("IDAT", {1, 2}), chunk("tEXt", {9}),
                            chunk("IDAT", {3}), chunk("IEND", {})});
    EXPECT_EQ(png_image_data(file).value(), (Bytes{1, 2, 3}));
    Bytes cut(file.begin(), file.end() - 14);
    EXPECT_FALSE(png_image_data(cut));
}

}  // namespace
}  // namespace qv::media
