/*
 * Tests the asset lookup on small tables built in memory. Plain files are compressed with Brotli
 * so that serving them also exercises decompression, while a gzip asset is added by hand because
 * it must come back untouched. The cases cover the candidate order, the content types, a table
 * without an entry document and the two kinds of packing.
 */
#include "shell/page_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

using qv::config::EmbeddedAsset;
using qv::config::EmbeddedAssetTable;

namespace {

// A small table like the page build's, compressed the same way.
struct TinySite {
    // Owns the bytes that the assets point into, so a TinySite must outlive any table made from
    // it.
    std::map<std::string, std::string> compressed;
    std::unordered_map<std::string, EmbeddedAsset> assets;

    explicit TinySite(const std::map<std::string, std::string>& files) {
        for (const auto& [key, content] : files) {
            // An upper bound for the output, with some bytes to spare. The encoder takes this as
            // the capacity and overwrites it with the length it wrote, hence the resize below.
            size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
            std::string out(size, '\0');
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                  reinterpret_cast<const uint8_t*>(content.data()), &size,
                                  reinterpret_cast<uint8_t*>(out.data()));
            out.resize(size);
            compressed[key] = out;
        }
        // A second pass, run once each compressed string has its final content, because the assets
        // keep raw pointers to those bytes.
        for (auto& [key, data] : compressed) {
            assets.emplace(key, EmbeddedAsset{key, reinterpret_cast<const uint8_t*>(data.data()), data.size()});
        }
    }
};

}  // namespace

TEST(PageAssets, LookupOrderAndContentTypes) {
    // The font with the ".ttf" key starts with a zero byte, so its length is given explicitly.
    // Those four bytes match no known signature, which leaves its type to the extension.
    TinySite site(std::map<std::string, std::string>{{"/index.html", "<!doctype html><div id=root></div>"},
                   {"/assets/index-abc.js", "export {}"},
                   {"/assets/index-abc.css", "body{}"},
                   {"/about.html", "<p>about</p>"},
                   {"/docs/index.html", "<p>docs</p>"},
                   {"/icon.svg", "<svg/>"},
                   {"/assets/font.woff2", "wOF2...."},
                   {"/assets/NotoSansJP.ttf", std::string("\0\1\0\0", 4)}});
    EmbeddedAssetTable table(site.assets);
    struct Case {
        const char* path;
        const char* key;
        const char* type;
    };
    // Both "/" and the empty path mean the entry document. "/about" needs the ".html" candidate,
    // "/docs" the folder's index, and "/no/such/page" falls through to the last one.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/icon.svg", "/icon.svg", "image/svg+xml"},
        {"/assets/font.woff2", "/assets/font.woff2", "application/font-woff"},
        {"/assets/NotoSansJP.ttf", "/assets/NotoSansJP.ttf", "application/font-sfnt"},
        {"/no/such/page", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        auto served = qv::shell::serve_page_asset(table, c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->content_type, c.type) << c.path;
        EXPECT_EQ(served->is_html, std::string(c.type) == "text/html") << c.path;
    }
    // The table holds compressed bytes, so getting the original text back shows that the body was
    // unpacked.
    EXPECT_EQ(qv::shell::serve_page_asset(table, "/assets/index-abc.js")->body, "export {}");
}

TEST(PageAssets, NoEntryDocumentMeansNoAnswer) {
    // Without "/index.html" the last candidate fails too, so an unknown path has no answer, while
    // a key that exists is still served.
    TinySite site(std::map<std::string, std::string>{{"/assets/a.js", "1"}});
    EmbeddedAssetTable table(site.assets);
    EXPECT_FALSE(qv::shell::serve_page_asset(table, "/missing"));
    EXPECT_TRUE(qv::shell::serve_page_asset(table, "/assets/a.js"));
}

// The composer's faces are kept gzip-packed and handed to the page as they
// are stored; the page unpacks them. A brotli asset beside them is unpacked.
TEST(PageAssets, GzipPackedAssetsAreServedAsStored) {
    // Ten header bytes and eleven of text make 21, counted explicitly because the header contains
    // zeros. The text is not real compressed data, which does no harm as long as nothing tries to
    // unpack it.
    const std::string packed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03packed face", 21);
    TinySite site(std::map<std::string, std::string>{{"/index.html", "<p>app</p>"}, {"/assets/font.woff2", "wOF2...."}});
    // Added directly to the assets, past the Brotli step of the constructor. The entry points into
    // the local string above, which therefore has to live as long as the table is used.
    site.assets.emplace("/assets/NotoSansJP.ttf",
                        EmbeddedAsset{"/assets/NotoSansJP.ttf", reinterpret_cast<const uint8_t*>(packed.data()),
                                      packed.size(), qv::config::AssetPacking::gzip});
    EmbeddedAssetTable table(site.assets);

    auto face = qv::shell::serve_page_asset(table, "/assets/NotoSansJP.ttf");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->key, "/assets/NotoSansJP.ttf");
    // The key ends in ".ttf", yet the type names the packing, which tells the page that it still
    // has to unpack the body.
    EXPECT_EQ(face->content_type, "application/gzip");
    EXPECT_FALSE(face->is_html);
    EXPECT_EQ(face->body, packed);
    EXPECT_EQ(qv::shell::serve_page_asset(table, "/assets/font.woff2")->body, "wOF2....");
    // The host never unpacks gzip itself.
    EXPECT_FALSE(EmbeddedAssetTable::decompress(*table.find("/assets/NotoSansJP.ttf")));
}
