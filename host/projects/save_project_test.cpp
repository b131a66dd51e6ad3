/*
 * Exercises save_project on real files and checks what it leaves on disk, mostly by reading the
 * archive back as ZIP structures instead of through the loader. The fixture supplies a scratch
 * folder for the archive and screenshots in a session's folder for the pictures. Some tests look
 * at the exact bytes and at which images are packed, skipped or taken from the replaced archive.
 * Others make a save fail, by bad input, a file size limit or a refused rename, and compare the
 * archive with a copy read beforehand. Where a test saves the same project repeatedly, each
 * archive is what the next save may fall back on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "common/testing/swapper.h"
#include "media/session_folder.h"
#include "projects/opened_pictures.h"
#include "projects/project_commands.h"
#include "projects/testing/restricted_child.h"
#include "projects/testing/scratch.h"
#include "projects/testing/zip_fixtures.h"
#include "projects/testing/zip_layout.h"
#include "projects/zip_writer.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;

// GoogleTest builds a new fixture object for each test, so the project id "p1" can be reused
// without one test handling the scratch folder object of another.
class SaveProjectTest : public ::testing::Test {
protected:
    std::filesystem::path archive(const std::string& id = "p1") const {
        return scratch_ / "data" / "projects" / (id + ".qvproj");
    }
    // A session's screenshot holding a PNG signature and then `bytes`.
    std::string screenshot(const std::string& image_id, const std::string& bytes) {
        // The signature is needed because open_step_image leaves out a file whose first eight
        // bytes differ from it. Saving looks no further into the picture, so arbitrary text can
        // follow.
        return testing::session_screenshot(image_id + ".png", testing::kPngSignature + bytes);
    }
    // The result is the screenshots folder of session_1, so going up two parents from it gives the
    // media root, which several tests rely on.
    std::filesystem::path shots() const { return media::ensure_screenshots_dir("session_1").value(); }
    std::vector<std::string> entry_names(const std::string& id = "p1") const {
        std::vector<std::string> names;
        // Names come in the order of the ZIP directory, so a comparison with a vector checks the
        // order of the entries as well as their presence.
        for (const auto& entry : testing::read_zip_layout(read_file(archive(id))).entries) {
            names.push_back(entry.central.name);
        }
        return names;
    }

    // This has to stay declared before app_: members are initialised in declaration order, and
    // app_ is built from the scratch folder.
    ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

// Puts the date in the upper 16 bits so that plain integer comparison orders by date first and
// time second. For example, date 0x5A21 and time 0x8000 give 0x5A218000, which is below any time
// on date 0x5A22.
std::uint32_t stamp_value(std::uint16_t date, std::uint16_t time) {
    return static_cast<std::uint32_t>(date) << 16 | time;
}

TEST_F(SaveProjectTest, WritesTheExactLayout) {
    // The three images cover the two folders an image can go to and a name outside ASCII, which
    // needs the UTF-8 flag in its headers.
    const std::vector<ImageEntry> images = {
        {"img_0001", screenshot("img_0001", "main-bytes"), false},
        {"img_0001_c1", screenshot("img_0001_c1", "candidate-bytes"), true},
        {"画像1", screenshot("画像1", "unicode-bytes"), false},
    };
    // Neither the source's mode nor its time may leak into the archive.
    std::filesystem::permissions(images[0].source_path, std::filesystem::perms(0755));
    // At 400 days old, this time would fall far below the lower bound checked later if the save
    // copied it into the entry.
    std::filesystem::last_write_time(images[1].source_path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // Both bounds go through the same conversion as the save's own stamps. DOS time counts in
    // steps of two seconds, so a quick save can yield equal values, and the comparisons below must
    // include the bounds.
    const DosTimestamp before = dos_timestamp_utc(std::chrono::system_clock::now());
    ASSERT_TRUE(save_project(app_, "p1", R"({"meta":{"title":"t"}})", R"({"v":1})", images).ok());
    const DosTimestamp after = dos_timestamp_utc(std::chrono::system_clock::now());

    const std::string bytes = read_file(archive());
    const testing::ZipLayout layout = testing::read_zip_layout(bytes);
    EXPECT_EQ(layout.comment_length, 0);
    EXPECT_FALSE(layout.has_zip64_end);

    struct Expected {
        std::string name;
        std::uint16_t method;
        bool utf8_flag;
        std::string stored_bytes;  // for stored entries
    };
    // The order matters: the two JSON texts come first, then the images as the caller listed them.
    // Method 8 is deflate and 0 is stored, so only the images can be compared byte for byte
    // without unpacking.
    const Expected expected[] = {
        {"project.json", 8, false, ""},
        {"meta.json", 8, false, ""},
        {"images/main/img_0001.png", 0, false, testing::kPngSignature + "main-bytes"},
        {"images/candidates/img_0001_c1.png", 0, false, testing::kPngSignature + "candidate-bytes"},
        {"images/main/画像1.png", 0, true, testing::kPngSignature + "unicode-bytes"},
    };
    ASSERT_EQ(layout.entries.size(), std::size(expected));
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        const testing::ZipLayoutEntry& entry = layout.entries[i];
        SCOPED_TRACE(expected[i].name);
        // A ZIP file repeats these fields in the local header before the data and in the central
        // directory. Checking one alone would miss a writer that lets the two disagree.
        for (const testing::ZipHeaderFields* header : {&entry.central, &entry.local}) {
            EXPECT_EQ(header->name, expected[i].name);
            EXPECT_EQ(header->method, expected[i].method);
            // Bit 11 of the flags declares the name to be UTF-8. It is expected only for the name
            // with non-ASCII characters.
            EXPECT_EQ((header->flags & 0x0800) != 0, expected[i].utf8_flag);
            EXPECT_EQ(header->flags & 0x0001, 0) << "encrypted";
            EXPECT_EQ(header->extra_length, 0) << "extra fields";
            const std::uint32_t stamp = stamp_value(header->dos_date, header->dos_time);
            EXPECT_GE(stamp, stamp_value(before.date, before.time));
            EXPECT_LE(stamp, stamp_value(after.date, after.time));
        }
        EXPECT_EQ(entry.comment_length, 0);
        // The upper 16 bits hold the Unix mode, here a regular file with 0644. The first image's
        // source was set to 0755, so a mode copied from the source would show up here.
        EXPECT_EQ(entry.external_attributes, 0100644u << 16);
        if (expected[i].method == 0) {
            EXPECT_EQ(entry.central.size, expected[i].stored_bytes.size());
            EXPECT_EQ(entry.central.compressed_size, entry.central.size);
            // The data follows a fixed header of 30 bytes, the name and the extra field, whose
            // length was checked to be zero above. For "images/main/img_0001.png", with 24
            // characters, it begins 54 bytes after the local offset.
            EXPECT_EQ(bytes.substr(entry.local_offset + 30 + entry.local.name.size(),
                                   entry.central.size),
                      expected[i].stored_bytes);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(archive().string() + ".tmp"));
}

TEST_F(SaveProjectTest, PacksOnlyTheImagesItCan) {
    struct Case {
        const char* what;
        std::vector<ImageEntry> images;
        std::vector<std::string> expected_names;
        std::string expected_reply = R"({"skipped_images":[]})";
    };
    const std::string shot = screenshot("x", "x-bytes");
    const std::string missing = (shots() / "gone.png").string();
    // Here the session folder itself does not exist, so opening stops at the first folder instead
    // of at the file. Both kinds of absence must lead to the same note in the reply.
    const std::string in_missing_folder = (shots().parent_path().parent_path() / "session_gone" / "screenshots" /
                                           "img_0002.png").string();
    // The expected replies separate two ways of leaving an image out. An id that breaks the image
    // id rule vanishes without a note, while a valid id whose file is gone is listed. The empty id
    // counts as valid and gives entries named just ".png".
    const std::vector<Case> cases = {
        {"no images", {}, {}},
        {"a candidate whose file is gone is left out and named", {{"c1", missing, true}}, {},
         R"({"skipped_images":[{"image_id":"c1","is_candidate":true}]})"},
        {"a step's own image that is gone is left out and named",
         {{"x", shot, false}, {"img_0002", in_missing_folder, false}, {"img_0003", missing, false}},
         {"images/main/x.png"},
         R"({"skipped_images":[{"image_id":"img_0002","is_candidate":false},)"
         R"({"image_id":"img_0003","is_candidate":false}]})"},
        {"an id with a dot is left out", {{"a.b", shot, false}}, {}},
        {"an id with a slash is left out", {{"../x", shot, false}}, {}},
        {"an empty id is packed", {{"", shot, false}, {"", shot, true}},
         {"images/main/.png", "images/candidates/.png"}},
        {"one id as main and as candidate", {{"x", shot, false}, {"x", shot, true}},
         {"images/main/x.png", "images/candidates/x.png"}},
    };
    // The cases all replace the same archive in turn. None of the ids with missing files is ever
    // packed by an earlier case, so the old archive cannot supply a picture and change the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto saved = save_project(app_, "p1", "{}", "{}", c.images);
        ASSERT_TRUE(saved.ok()) << saved.message();
        // Comparing the serialised text fixes the key order too, and shows that the reply names
        // the image without giving its source path.
        EXPECT_EQ(nlohmann::ordered_json(*saved).dump(), c.expected_reply);
        std::vector<std::string> names = {"project.json", "meta.json"};
        names.insert(names.end(), c.expected_names.begin(), c.expected_names.end());
        EXPECT_EQ(entry_names(), names);
    }
}

TEST_F(SaveProjectTest, LeavesOutWhatIsNoStepImageOfASession) {
    const std::filesystem::path media_root = shots().parent_path().parent_path();
    // A PNG outside the media root, also in a folder named like a session's.
    const std::filesystem::path secret = scratch_ / "home" / "secret.png";
    // The tail of this path has the shape of a session's screenshots folder. It must still be
    // refused, because the comparison starts from the media root and not from the end of the path.
    const std::filesystem::path look_alike = scratch_ / "elsewhere" / "Quorvalent" / "session_1" / "screenshots";
    std::filesystem::create_directories(secret.parent_path());
    std::filesystem::create_directories(look_alike);
    write_file(secret, testing::kPngSignature + "private");
    write_file(look_alike / "x.png", testing::kPngSignature + "private");
    // Links in a screenshots folder, and screenshots and session folders
    // that are links themselves.
    std::filesystem::create_symlink(secret, shots() / "link.png");
    // The target is a valid picture in the same folder, so only the rule against links can keep
    // this one out.
    std::filesystem::create_symlink("x.png", shots() / "inner-link.png");
    std::filesystem::create_directories(media_root / "session_2");
    // Through this link the path ends at a real PNG, as it does through session_3 below. The file
    // itself is no link in either case, so the refusal has to come from opening the folders one by
    // one.
    std::filesystem::create_symlink(secret.parent_path(), media_root / "session_2" / "screenshots");
    std::filesystem::create_symlink(look_alike.parent_path(), media_root / "session_3");
    // Files in the right place that are no PNG image.
    screenshot("x", "x-bytes");
    write_file(shots() / "text.png", "just some text");
    write_file(shots() / "empty.png", "");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo((shots() / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(shots() / "folder.png");
    std::filesystem::create_symlink(shots() / "loop.png", shots() / "loop.png");
    // An id whose file name no file system takes.
    const std::string long_id(252, 'a');
    // The source has a short name so that it can exist at all. The id with ".png" makes 252 + 4 =
    // 256 bytes, one more than the usual limit of 255 for a file name, so the id alone causes the
    // refusal.
    write_file(shots() / "short.png", testing::kPngSignature + "short");
    const std::string in_shots = shots().string();

    struct Case {
        const char* what;
        std::string source_path;
    };
    // The paths with ".." are refused on their text, even the one that leads back to a valid
    // picture. The file in the session folder fails because the folder directly above it is not
    // named "screenshots".
    const Case cases[] = {
        {"a file outside the media root", secret.string()},
        {"a session-like folder outside the media root", (look_alike / "x.png").string()},
        {"a path that climbs out of the screenshots folder", in_shots + "/../../../../home/secret.png"},
        {"a path that climbs back into it", in_shots + "/../screenshots/x.png"},
        {"a file in the session folder itself", (shots().parent_path() / "x.png").string()},
        {"a link to a file outside", in_shots + "/link.png"},
        {"a link to a file beside it", in_shots + "/inner-link.png"},
        {"a link that never resolves", in_shots + "/loop.png"},
        {"a screenshots folder that is a link", (media_root / "session_2" / "screenshots" / "secret.png").string()},
        {"a session folder that is a link", (media_root / "session_3" / "screenshots" / "x.png").string()},
        {"a text file named like an image", in_shots + "/text.png"},
        {"an empty image", in_shots + "/empty.png"},
        {"a FIFO, which must not block the save", in_shots + "/fifo.png"},
        {"a folder", in_shots + "/folder.png"},
        {"a relative path", "screenshots/x.png"},
        {"a file name longer than the file system takes", in_shots + "/" + std::string(300, 'a') + ".png"},
    };
    // Taken after all the links and files are set up, so any later difference comes from the
    // saves.
    const std::vector<std::string> before = testing::tree_snapshot(scratch_.path());
    const std::vector<std::string> media_before = testing::tree_snapshot(media_root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid main image goes along with each doubtful candidate, to show that leaving one out
        // does not cost the other. Since c1 is never packed, no later case can find it in the
        // archive being replaced.
        auto saved = save_project(app_, "p1", "{}", "{}", {{"x", in_shots + "/x.png", false}, {"c1", c.source_path, true}});
        ASSERT_TRUE(saved.ok()) << saved.message();
        EXPECT_EQ(nlohmann::ordered_json(*saved).dump(),
                  R"({"skipped_images":[{"image_id":"c1","is_candidate":true}]})");
        EXPECT_EQ(entry_names(), (std::vector<std::string>{"project.json", "meta.json", "images/main/x.png"}));
    }
    {
        // The picture opens without trouble in this case. It is packing_of that leaves it out,
        // because image_file_name refuses the entry name, and this outcome is noted in the reply.
        SCOPED_TRACE("an id too long for the load to create its file");
        auto saved = save_project(app_, "p1", "{}", "{}", {{long_id, in_shots + "/short.png", false}});
        ASSERT_TRUE(saved.ok()) << saved.message();
        ASSERT_EQ(saved->skipped_images.size(), 1u);
        EXPECT_EQ(saved->skipped_images[0].image_id, long_id);
        EXPECT_EQ(entry_names(), (std::vector<std::string>{"project.json", "meta.json"}));
    }
    // The archive is the only thing that changed, inside the scratch folder
    // or in the media root.
    std::vector<std::string> after = testing::tree_snapshot(scratch_.path());
    // The saves write the archive below "data", so items with that prefix are dropped from both
    // lists before they are compared.
    std::erase_if(after, [](const std::string& item) { return item.starts_with("data"); });
    std::vector<std::string> expected = before;
    std::erase_if(expected, [](const std::string& item) { return item.starts_with("data"); });
    EXPECT_EQ(after, expected);
    EXPECT_EQ(testing::tree_snapshot(media_root), media_before);
}

// The bytes of each stored entry of the archive, by name.
std::map<std::string, std::string> stored_entries(const std::string& archive) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : testing::read_zip_layout(archive).entries) {
        // The extra field's length is added here, so the position holds for entries with or
        // without one. It comes from the local header, which can differ from the directory in this
        // field.
        const std::size_t data = entry.local_offset + 30 + entry.local.name.size() + entry.local.extra_length;
        // Entries with another method are passed over, because their bytes in the archive are
        // compressed. That keeps the deflated JSON texts out of the map.
        if (entry.central.method == 0) entries[entry.central.name] = archive.substr(data, entry.central.compressed_size);
    }
    return entries;
}

// A save after the scratch file of a picture has gone takes the picture from
// the archive it replaces, when that archive holds it whole.
TEST_F(SaveProjectTest, TakesAPictureWhoseScratchFileHasGoneFromTheArchiveItReplaces) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& old_archive)> before_second_save;
        std::vector<std::string> expected_skipped;
    };
    const std::string main_png = testing::png_file("main picture");
    const std::string candidate_png = testing::png_file("candidate picture");
    // The damaged case swaps 12 characters for 12 others, so offsets and sizes in the archive
    // still hold and only the content of "m" is wrong. Only "m" is then skipped, which shows that
    // the old pictures are judged one by one.
    const Case cases[] = {
        {"both files removed", [](const std::filesystem::path&) {}, {}},
        {"the old archive's picture damaged",
         [](const std::filesystem::path& old) { testing::patch_file(old, "main picture", "main pictur!"); }, {"m"}},
        {"no old archive", [](const std::filesystem::path& old) { std::filesystem::remove(old); }, {"m", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The files are written anew in each pass because the pass before removed two of them.
        // With all three present, the first save does not need the old archive, so earlier damage
        // is not carried over.
        const std::vector<ImageEntry> images = {
            {"m", testing::session_screenshot("m.png", main_png), false},
            {"c", testing::session_screenshot("c.png", candidate_png), true},
            {"kept", testing::session_screenshot("kept.png", testing::png_file("still there")), false},
        };
        ASSERT_TRUE(save_project(app_, "p1", "{}", "{}", images).ok());
        // Only two of the three files go, so the second save has to combine pictures from the old
        // archive with one from the session folder.
        std::filesystem::remove(images[0].source_path);
        std::filesystem::remove(images[1].source_path);
        c.before_second_save(archive());

        Result<SaveProjectResult> saved = save_project(app_, "p1", "{}", "{}", images);
        ASSERT_TRUE(saved.ok()) << saved.message();
        std::vector<std::string> skipped;
        for (const ImageEntry& image : saved->skipped_images) skipped.push_back(image.image_id);
        EXPECT_EQ(skipped, c.expected_skipped);
        const std::map<std::string, std::string> entries = stored_entries(read_file(archive()));
        EXPECT_EQ(entries.count("images/main/m.png"), c.expected_skipped.empty() ? 1u : 0u);
        if (c.expected_skipped.empty()) {
            EXPECT_EQ(entries.at("images/main/m.png"), main_png);
            EXPECT_EQ(entries.at("images/candidates/c.png"), candidate_png);
        }
        // This picture never depends on the old archive, so it must be there even when that
        // archive is damaged or removed.
        EXPECT_EQ(entries.at("images/main/kept.png"), testing::png_file("still there"));
        // The new archive loads whole.
        Result<LoadProjectResult> loaded = load_project(app_, "p1");
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_TRUE(loaded->skipped_images.empty());
    }
}

// Another process exchanges the session folder for a link to an outside
// folder of other pictures, over and over, while the project is saved.
// Each picture is decided on one open: the file that opened is the one
// packed, and one that did not is taken from the archive being replaced,
// so every save holds all its pictures, and none from outside.
TEST_F(SaveProjectTest, ASessionFolderSwappedForALinkLosesNoPictureAndPacksNothingOutside) {
    std::vector<ImageEntry> images;
    std::map<std::string, std::string> inside;
    for (const char* id : {"m1", "m2", "c1", "c2"}) {
        const bool candidate = id[0] == 'c';
        const std::string png = testing::png_file(std::string("inside ") + id);
        images.push_back({id, testing::session_screenshot(std::string(id) + ".png", png), candidate});
        inside[(candidate ? "images/candidates/" : "images/main/") + std::string(id) + ".png"] = png;
    }
    // This save runs before any swapping starts and puts all four pictures into the archive.
    // Without it, the later saves would have nothing to fall back on while the folder is a link.
    ASSERT_TRUE(save_project(app_, "p1", "{}", "{}", images).ok());
    const std::filesystem::path media_root = shots().parent_path().parent_path();
    const std::filesystem::path outside = scratch_ / "outside";
    std::filesystem::create_directories(outside / "screenshots");
    // The outside files have the same names and are PNGs too, with other content. A save that
    // followed the link would therefore succeed, and only comparing the bytes reveals it.
    for (const ImageEntry& image : images) {
        write_file(outside / "screenshots" / (image.image_id + ".png"), testing::png_file("outside " + image.image_id));
    }
    std::filesystem::create_directory_symlink(outside, media_root / "session_1_swap");

    std::size_t saves = 0, failed = 0, lost_or_foreign = 0;
    {
        qv::testing::Swapper swapper(media_root, "session_1", "session_1_swap", 200000);
        for (; saves < 300; ++saves) {
            Result<SaveProjectResult> saved = save_project(app_, "p1", "{}", "{}", images);
            if (!saved) {
                ADD_FAILURE() << saved.message();
                ++failed;
                continue;
            }
            std::map<std::string, std::string> entries = stored_entries(read_file(archive()));
            entries.erase("project.json");
            entries.erase("meta.json");
            // Compared after each save, since a later save with the real folder in place would
            // pack a lost picture again and hide the loss. Map equality covers missing, additional
            // and altered entries alike.
            if (entries != inside || !saved->skipped_images.empty()) ++lost_or_foreign;
        }
        // If no swap had happened, the loop would pass without having tested anything.
        EXPECT_GT(swapper.swaps(), 0u);
        EXPECT_EQ(swapper.error(), 0);
    }
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(lost_or_foreign, 0u) << "of " << saves << " saves";
}

// Past the pictures a save keeps open, the rest are copied as they open:
// every one is packed with its own bytes all the same.
TEST_F(SaveProjectTest, PacksEveryPictureOfAManualLargerThanTheFilesItKeepsOpen) {
    std::vector<ImageEntry> images;
    std::map<std::string, std::string> expected;
    // Going 40 past the limit makes one save use both ways of holding a picture, the open file and
    // the copy. There is no older archive here that could stand in for a picture lost on the way.
    for (std::size_t i = 0; i < kMostHeldOpen + 40; ++i) {
        const std::string id = "s" + std::to_string(i);
        const std::string png = testing::png_file("picture " + id);
        images.push_back({id, testing::session_screenshot(id + ".png", png), false});
        expected["images/main/" + id + ".png"] = png;
    }
    Result<SaveProjectResult> saved = save_project(app_, "p1", "{}", "{}", images);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_TRUE(saved->skipped_images.empty());
    EXPECT_EQ(stored_entries(read_file(archive())), expected);
}

TEST_F(SaveProjectTest, FailedSavesKeepThePreviousArchive) {
    // The text "old" is no valid JSON, yet it is accepted: a save checks the bounds of the text,
    // not its syntax.
    ASSERT_TRUE(save_project(app_, "p1", "old", "{}", {}).ok());
    const std::string old_archive = read_file(archive());
    const std::string shot = screenshot("x", "x-bytes");
    const std::string unreadable = screenshot("locked", "locked-bytes");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root reads a mode-000 file anyway

    struct Case {
        const char* what;
        std::vector<ImageEntry> images;
        std::string expected_message;
    };
    // Two candidates with one id produce the same entry name, which the writer refuses. The same
    // id used once as main and once as candidate would give two names and be packed.
    std::vector<Case> cases = {
        {"the same image twice",
         {{"x", shot, true}, {"x", shot, true}},
         "画像ZIPエントリの作成に失敗しました: File already exists"},
        {"a text deeper than the load reads",
         {},
         "project.jsonの書き込みに失敗しました: the JSON text nests deeper than 512 levels (at byte 512)"},
    };
    if (!root) {
        cases.push_back({"a step's own image cannot be read", {{"x", shot, false}, {"locked", unreadable, false}},
                         "画像の読み込みに失敗しました: locked: Permission denied (os error 13)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case without images is the one for the deep text. Counting bytes from zero, bytes 0
        // to 511 open 512 levels, and byte 512 opens the 513th, which is the position the message
        // reports.
        const std::string text = c.images.empty() ? std::string(600, '[') + std::string(600, ']') : "new";
        auto saved = save_project(app_, "p1", text, "{}", c.images);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.message(), c.expected_message);
        EXPECT_EQ(read_file(archive()), old_archive);
        EXPECT_FALSE(std::filesystem::exists(archive().string() + ".tmp"));
    }
}

TEST_F(SaveProjectTest, AFullDiskLeavesNoTemporaryFile) {
    ASSERT_TRUE(save_project(app_, "p1", "old", "{}", {}).ok());
    const std::string old_archive = read_file(archive());
    const std::string image = screenshot("big", std::string(300 << 10, 'p'));
    struct Case {
        const char* what;
        std::uint64_t room;  // bytes any one file may grow to
    };
    // The image holds 300 << 10 = 307200 bytes after its signature, so the second limit of 102400
    // bytes is reached while it is being written. The first limit allows no byte at all.
    for (const Case& c : {Case{"no room at all", 0}, Case{"room for part of the image", 100 << 10}}) {
        SCOPED_TRACE(c.what);
        const std::string message = testing::run_with_file_size_limit(c.room, [&] {
            return save_project(app_, "p1", "new", "{}", {{"big", image, false}}).message();
        });
        // Both limits give the message of completing the archive, not the one of adding an entry,
        // so a caller cannot tell from the prefix which entry hit the limit.
        EXPECT_EQ(message, "ZIPの完了に失敗しました: Write error: File too large");
        EXPECT_EQ(read_file(archive()), old_archive);
        std::vector<std::string> names;
        // Listing the whole folder finds a leftover under whatever name the temporary file had. As
        // one name is expected, the unspecified order of the listing does not matter.
        for (const auto& entry : std::filesystem::directory_iterator(archive().parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"p1.qvproj"});
    }
}

TEST_F(SaveProjectTest, RefusedRenameKeepsThePreviousArchive) {
    ASSERT_TRUE(save_project(app_, "p1", "old", "{}", {}).ok());
    const std::string old_archive = read_file(archive());

    // With renames refused, the failure comes at the last step, when the new archive is already
    // written and flushed. The old one must survive even then.
    const std::string message = testing::run_with_renames_refused([&] {
        return save_project(app_, "p1", "new", "{}", {}).error().message;
    });
    EXPECT_EQ(message, "プロジェクトファイルの保存に失敗しました: Permission denied (os error 13)");
    EXPECT_EQ(read_file(archive()), old_archive);
}

TEST_F(SaveProjectTest, RejectsAnInvalidProjectIdBeforeTouchingAnything) {
    // The underscore in "a_b" is refused for a project although image ids such as "img_0001" may
    // contain one, so the two id rules must not be merged.
    for (const char* id : {"a_b", "a.b", "../x", "a b"}) {
        auto saved = save_project(app_, id, "{}", "{}", {});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.message(), "不正なプロジェクトIDです");
    }
    // The id is checked before the projects folder is opened, so not even the data folder may have
    // come into being.
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "data"));
}

}  // namespace
}  // namespace qv::projects
