#include "projects/export_document.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <regex>

#include "common/memory.h"
#include "projects/held_pictures.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The spliced PDF as one block of bytes, as a file of it would hold.
Result<Bytes> splice_pdf(const Bytes& pdf, const std::vector<Splice>& splices) {
    Bytes out;
    // This sink accepts each piece, so a failure can come only from the splicing itself. `out` may
    // hold nothing or a part by then, and is dropped in favour of the error.
    Status spliced = splice_pdf_to(pdf, splices, [&out](std::string_view piece) -> std::optional<std::string> {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        out.insert(out.end(), bytes, bytes + piece.size());
        return std::nullopt;
    });
    if (!spliced) return spliced.error();
    return out;
}

// The package counterpart of splice_pdf, with the same sink that refuses nothing.
Result<Bytes> splice_package(const Bytes& zip, std::string_view media_folder, const std::vector<Splice>& splices) {
    Bytes out;
    Status spliced = splice_package_to(zip, media_folder, splices, [&out](std::string_view piece) -> std::optional<std::string> {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        out.insert(out.end(), bytes, bytes + piece.size());
        return std::nullopt;
    });
    if (!spliced) return spliced.error();
    return out;
}

struct Entry {
    std::string name;
    std::string content;
    bool deflated = true;
};

// A package as the document libraries write one, made with libzip in memory.
Bytes make_zip(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's reference to the buffer; this extra one keeps the written
    // bytes alive so they can be read back below, and is freed at the end.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const Entry& e : entries) {
        // libzip borrows the content and reads it in zip_close, which works because `entries`
        // outlives the archive.
        zip_source_t* data = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), data, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    zip_stat_t st;
    // The size is known only after the close, and the source must be opened before it can be read.
    zip_source_stat(buffer, &st);
    zip_source_open(buffer);
    Bytes out(st.size);
    zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

// The compression method is kept beside the content, so a test can tell a stored picture from a
// deflated part.
struct Read {
    std::string content;
    std::uint16_t method;
};

std::map<std::string, Read> read_zip(const Bytes& zip) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    // ZIP_CHECKCONS adds libzip's consistency checks, so a package that opens but contradicts
    // itself fails here too.
    zip_t* archive = zip_open_from_source(buffer, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    std::map<std::string, Read> out;
    if (!archive) {
        // The failure is recorded and an empty map returned; a caller's size check or at() then
        // stops its test.
        ADD_FAILURE() << zip_error_strerror(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        std::string content(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, content.data(), st.size);
        zip_fclose(file);
        out[st.name] = {content, st.comp_method};
    }
    zip_discard(archive);
    return out;
}

TEST(ExportDocument, PackageStandInsTakeTheirPicturesAndTheRestIsCopied) {
    const std::string big_xml(40000, 'x');
    const Bytes zip = make_zip({
        {"[Content_Types].xml", "<Types/>"},
        {"word/document.xml", big_xml},
        {"word/media/image1.png", "stand-in 0"},
        {"word/media/image2.png", "stand-in 1"},
        // The same picture twice, as a library may keep it.
        {"word/media/image3.png", "stand-in 0"},
        // Equal to a stand-in, but outside the media folder: not a picture.
        {"word/other.bin", "stand-in 1", false},
        {"word/media/logo.png", "not a stand-in", false},
    });
    const std::vector<Splice> splices = {{bytes_of("stand-in 0"), bytes_of("first picture bytes")},
                                         {bytes_of("stand-in 1"), bytes_of("second")}};
    Result<Bytes> spliced = splice_package(zip, "word/media/", splices);
    ASSERT_TRUE(spliced) << spliced.message();
    const auto entries = read_zip(*spliced);
    const std::map<std::string, std::pair<std::string, std::uint16_t>> expected = {
        {"[Content_Types].xml", {"<Types/>", ZIP_CM_DEFLATE}},
        {"word/document.xml", {big_xml, ZIP_CM_DEFLATE}},
        {"word/media/image1.png", {"first picture bytes", ZIP_CM_STORE}},
        {"word/media/image2.png", {"second", ZIP_CM_STORE}},
        {"word/media/image3.png", {"first picture bytes", ZIP_CM_STORE}},
        {"word/other.bin", {"stand-in 1", ZIP_CM_STORE}},
        {"word/media/logo.png", {"not a stand-in", ZIP_CM_STORE}},
    };
    // With equal sizes and each expected name found, no entry can have been added or lost.
    ASSERT_EQ(entries.size(), expected.size());
    for (const auto& [name, want] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(entries.count(name));
        EXPECT_EQ(entries.at(name).content, want.first);
        EXPECT_EQ(entries.at(name).method, want.second);
    }
    // Bytes that don't open as a ZIP give an error, not an empty package.
    EXPECT_FALSE(splice_package(bytes_of("not a zip"), "word/media/", splices));
}

// A PDF laid out as the PDF library writes one: numbered objects, two image
// streams holding stand-ins, a classic cross-reference table.
Bytes pdfkit_like(const std::vector<std::string>& streams) {
    std::string pdf = "%PDF-1.3\n%\xff\xff\xff\xff\n";
    std::vector<std::size_t> offsets;
    // The offset is noted before the object is appended, and the count after the push is its
    // number, so objects run from 1 in file order.
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<<\n/Type /Catalog\n/Pages 2 0 R\n>>");
    object("<<\n/Type /Pages\n/Count 0\n/Kids []\n>>");
    for (const std::string& content : streams) {
        object("<<\n/Type /XObject\n/Subtype /Image\n/Length " + std::to_string(content.size()) +
               "\n/Filter /FlateDecode\n>>\nstream\n" + content + "\nendstream");
        // Each stream brings this small object after it, whose offset must move by the edits
        // before it. Three streams therefore give 2 + 3 * 2 = 8 objects.
        object("<<\n/Predictor 15\n>>");
    }
    const std::size_t xref = pdf.size();
    // The count is one more than the objects, for the free entry 0. Each entry is exactly 20
    // bytes, as the splicer steps through the table by that width.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    pdf += "trailer\n<<\n/Size " + std::to_string(offsets.size() + 1) + "\n/Root 1 0 R\n>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return bytes_of(pdf);
}

TEST(ExportDocument, PdfStreamsTakeTheirContentAndEveryOffsetFollows) {
    const Bytes pdf = pdfkit_like({"QVSTANDIN-a", "QVSTANDIN-b", "untouched"});
    // One stream grows from 11 bytes to 123456 and the other shrinks from 11 to 2, so offsets are
    // shifted by edits of both signs, and the /Length values change their digit count both ways.
    const std::string long_data(123456, '\x9c');
    Result<Bytes> spliced =
        splice_pdf(pdf, {{bytes_of("QVSTANDIN-a"), bytes_of(long_data)}, {bytes_of("QVSTANDIN-b"), bytes_of("ab")}});
    ASSERT_TRUE(spliced) << spliced.message();
    const std::string out = text_of(*spliced);

    EXPECT_NE(out.find("/Length 123456\n/Filter /FlateDecode\n>>\nstream\n" + long_data + "\nendstream"), std::string::npos);
    EXPECT_NE(out.find("/Length 2\n/Filter /FlateDecode\n>>\nstream\nab\nendstream"), std::string::npos);
    EXPECT_NE(out.find("/Length 9\n/Filter /FlateDecode\n>>\nstream\nuntouched\nendstream"), std::string::npos);
    EXPECT_EQ(out.find("QVSTANDIN"), std::string::npos);

    const std::size_t startxref = out.rfind("startxref\n");
    // stoul stops at the line end, so this is the rewritten number alone; it must lead to the
    // table's new place.
    const std::size_t xref = std::stoul(out.substr(startxref + 10));
    ASSERT_EQ(out.substr(xref, 5), "xref\n");
    EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
    std::smatch match;
    const std::string table = out.substr(xref, startxref - xref);
    // The free entry ends in "65535 f" and doesn't match, so the first match is object 1 and the
    // counter follows the object numbers.
    std::regex entry("(\\d{10}) 00000 n \n");
    int object = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it) {
        ++object;
        const std::size_t offset = std::stoul((*it)[1]);
        const std::string header = std::to_string(object) + " 0 obj\n";
        // An offset that is off by even one byte misses the object's header.
        EXPECT_EQ(out.substr(offset, header.size()), header) << "object " << object;
    }
    // Without this count the test would pass if the expression matched nothing.
    EXPECT_EQ(object, 8);
}

TEST(ExportDocument, PdfWithoutItsStandInOrTableIsRefused) {
    const Bytes pdf = pdfkit_like({"QVSTANDIN-a"});
    EXPECT_FALSE(splice_pdf(pdf, {{bytes_of("QVSTANDIN-z"), bytes_of("x")}}));
    std::string broken = text_of(pdf);
    // The first digit of the table's offset becomes 9, turning 264 into 964, which lies beyond the
    // startxref keyword itself.
    broken.replace(broken.rfind("startxref\n") + 10, 1, "9");
    EXPECT_FALSE(splice_pdf(bytes_of(broken), {{bytes_of("QVSTANDIN-a"), bytes_of("x")}}));
}

// A plain 8-bit RGB PNG whose image data comes in two chunks, as encoders
// split it (the checksums are not read).
Bytes two_chunk_png() {
    auto chunk = [](const std::string& type, const std::string& data) {
        // A chunk is a big-endian length of four bytes, the type, the data and four bytes of
        // checksum, here zero.
        const auto n = static_cast<std::uint32_t>(data.size());
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + data + std::string(4, '\0');
    };
    // Width 2, height 1, then bit depth 8 and colour type 2, which is RGB; the three zeros are
    // compression, filter and interlace.
    const std::string ihdr{0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    return bytes_of("\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", "abc") + chunk("IDAT", "de") +
                    chunk("IEND", ""));
}

TEST(ExportDocument, PdfIsWrittenWithThePictureDataOrNotAtAll) {
    ScratchFolder scratch;
    const std::string target = (scratch / "manual.pdf").string();
    const Bytes pdf = pdfkit_like({"QVSTANDIN-a", "untouched"});
    const std::string token = hold_export_picture(two_chunk_png()).value();

    Status written = write_export_document(target, "pdf", pdf, {{bytes_of("QVSTANDIN-a"), {"", "", token}}});
    ASSERT_TRUE(written) << written.message();
    // The picture's two chunks "abc" and "de" must arrive joined as "abcde", without chunk headers
    // between them.
    Result<Bytes> expected = splice_pdf(pdf, {{bytes_of("QVSTANDIN-a"), bytes_of("abcde")}});
    ASSERT_TRUE(expected) << expected.message();
    EXPECT_EQ(testing::read_file(target), text_of(*expected));

    // A stand-in the PDF does not hold: refused before anything is written,
    // and the file that was there stays, with no temporary one beside it.
    Status refused = write_export_document(target, "pdf", pdf, {{bytes_of("QVSTANDIN-z"), {"", "", token}}});
    EXPECT_NE(refused.message().find("画像の置き場所が見つかりません"), std::string::npos) << refused.message();
    EXPECT_EQ(testing::read_file(target), text_of(*expected));
    // Exactly one entry in the folder is the target itself, so nothing temporary remained.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
    // A picture left in the store would still count in held_pictures_bytes, whose exact totals a
    // later test in this process compares.
    release_export_pictures({token});
}

TEST(ExportDocument, WritesWithHeldPicturesAndLeavesNothingWhenAPictureIsMissing) {
    ScratchFolder scratch;
    const std::string target = (scratch / "manual.docx").string();
    const Bytes zip = make_zip({{"word/document.xml", "<w/>"}, {"word/media/image1.png", "stand-in 0"}});
    const std::string token = hold_export_picture(two_chunk_png()).value();

    Status written = write_export_document(target, "docx", zip, {{bytes_of("stand-in 0"), {"", "", token}}});
    ASSERT_TRUE(written) << written.message();
    // A package takes the whole PNG file, unlike the PDF, which takes its image data alone.
    EXPECT_EQ(read_zip(bytes_of(testing::read_file(target))).at("word/media/image1.png").content, text_of(two_chunk_png()));

    const std::string other = (scratch / "other.docx").string();
    // Once released, the token names nothing, and the full message shows the order of its parts:
    // the write failure, the path, then the cause.
    release_export_pictures({token});
    Status gone = write_export_document(other, "docx", zip, {{bytes_of("stand-in 0"), {"", "", token}}});
    EXPECT_EQ(gone.message(), "ファイルの書き込みに失敗しました: " + other + ": 描画済みの画像がありません: " + token);
    // With an empty token the session and image ids are used. No such screenshot exists, and the
    // error must name the image.
    Status missing = write_export_document(other, "pptx", zip, {{bytes_of("stand-in 0"), {"session_1", "img_9", ""}}});
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.message().find("img_9"), std::string::npos) << missing.message();
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(other + ".tmp"));
    // An unknown format is refused even when there are no pictures to place.
    EXPECT_FALSE(write_export_document(other, "odt", zip, {}));
}

// Bytes that are no PNG never go into any format, whether held or read
// from a session, and nothing is written.
TEST(ExportDocument, EveryPictureMustBeAPng) {
    ScratchFolder scratch;
    const std::string target = (scratch / "manual").string();
    const Bytes zip = make_zip({{"word/document.xml", "<w/>"}, {"word/media/image1.png", "stand-in 0"}});
    const Bytes pdf = pdfkit_like({"stand-in 0"});
    Bytes header_only = two_chunk_png();
    // Eight bytes are the PNG signature and nothing more, so a check of the signature alone would
    // let this through.
    header_only.resize(8);
    for (const Bytes& picture : {bytes_of("drawn picture"), header_only, Bytes{}}) {
        const std::string token = hold_export_picture(picture).value();
        for (const char* format : {"docx", "pptx", "pdf"}) {
            SCOPED_TRACE(format);
            Status refused = write_export_document(target, format, std::string(format) == "pdf" ? pdf : zip,
                                                   {{bytes_of("stand-in 0"), {"", "", token}}});
            EXPECT_NE(refused.message().find("PNG ではない画像です: " + token), std::string::npos) << refused.message();
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        release_export_pictures({token});
    }
}

// Held pictures are bounded: a hold past the bound is refused with its own
// message and holds nothing; releasing makes room again, and a page load
// lets go of everything.
TEST(HeldPictures, HoldsPastTheBoundAreRefusedAndAllGoAtAPageLoad) {
    // The sums below are exact, so the store must be empty when this test starts.
    ASSERT_EQ(::setenv("QV_HELD_PICTURE_BYTES", "1000", 1), 0);
    EXPECT_EQ(held_pictures_cap(), 1000u);
    const std::string first = hold_export_picture(Bytes(600)).value();
    // 600 + 401 is one byte over the bound of 1000. The refusal leaves the total at 600, after
    // which 400 more fit exactly and a further single byte doesn't.
    Result<std::string> second = hold_export_picture(Bytes(401));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message().rfind(kHoldRefused, 0), 0u) << second.message();
    EXPECT_EQ(held_pictures_bytes(), 600u);
    EXPECT_TRUE(hold_export_picture(Bytes(400)));
    EXPECT_FALSE(hold_export_picture(Bytes(1)));
    // Releasing the 600 leaves the 400 whose token wasn't kept, and another 600 then fits again.
    release_export_pictures({first});
    EXPECT_EQ(held_pictures_bytes(), 400u);
    const std::string third = hold_export_picture(Bytes(600)).value();
    release_all_export_pictures();
    EXPECT_EQ(held_pictures_bytes(), 0u);
    // The token of a picture let go with the rest is refused, not answered with empty bytes.
    EXPECT_FALSE(held_export_picture(third));
    ASSERT_EQ(::unsetenv("QV_HELD_PICTURE_BYTES"), 0);

    // Without the variable: an eighth of what is available, never above one
    // export of the largest manual.
    const std::uint64_t cap = held_pictures_cap();
    EXPECT_LE(cap, kLargestExportBytes);
    EXPECT_LE(cap, available_memory_bytes().value() / 8 + 1);
    EXPECT_GT(cap, 0u);
}

// A held picture is shared by every use, not copied.
TEST(HeldPictures, UsesShareOneBuffer) {
    const std::string token = hold_export_picture(two_chunk_png()).value();
    // Comparing addresses, not contents, is what shows that no copy was made.
    EXPECT_EQ(held_export_picture(token).value().get(), held_export_picture(token).value().get());
    release_export_pictures({token});
}

}  // namespace
}  // namespace qv::projects
