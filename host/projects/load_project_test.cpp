/*
 * Loads project archives and checks the returned texts, the list of skipped pictures and the exact
 * set of files left in the screenshots folder. Sound archives come from save_project; broken or
 * hostile ones are written entry by entry with write_fixture_zip and, where that writer would
 * refuse the content, patched afterwards. Both kinds go through load_project, and comparing whole
 * file sets also catches temporary files left behind. Tests that reuse one project id clear its
 * folder first when pictures from an earlier round would blur the result.
 */
#include <gtest/gtest.h>

#include <set>

#include "media/session_folder.h"
#include "projects/project_commands.h"
#include "projects/testing/scratch.h"
#include "projects/testing/zip_fixtures.h"

namespace qv::projects {
namespace {

using testing::FixtureEntry;
using testing::Method;
using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;
using testing::png_file;

std::string png(const std::string& tag) { return png_file(tag); }

// Every regular file and link below `root`, as paths relative to it.
std::set<std::string> files_below(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        // is_directory follows links, so a link to a folder would be passed over without the
        // second test.
        if (!item.is_directory() || item.is_symlink()) {
            files.insert(std::filesystem::relative(item.path(), root).string());
        }
    }
    return files;
}

// Gives each test its own data folder and the paths on both sides of a load: the archive it reads
// and the screenshots folder it fills.
class LoadProjectTest : public ::testing::Test {
protected:
    std::filesystem::path archive(const std::string& id) const {
        // Fixture archives are written straight to this path, without save_project, so the folder
        // has to be made here.
        std::filesystem::create_directories(scratch_ / "data" / "projects");
        return scratch_ / "data" / "projects" / (id + ".qvproj");
    }
    // The same session name that load_project builds from the id. The folder exists once this
    // returns, so a test that needs to see it absent cannot ask here.
    std::filesystem::path shots_of(const std::string& id) const {
        return media::ensure_screenshots_dir("project_" + id).value();
    }
    // A session's screenshot: a PNG told apart by `tag`.
    std::string source(const std::string& name, const std::string& tag) const {
        return testing::session_screenshot(name + ".png", png(tag));
    }

    ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

TEST_F(LoadProjectTest, RestoresTheTextsAndEveryImageWhereTheScreenshotCommandsLook) {
    const std::string project_json = R"({"meta":{"title":"手順書"},"chapters":[]})";
    // The last member marks a candidate. The id with Japanese characters has to come back
    // unchanged as a file name.
    const std::vector<ImageEntry> images = {
        {"img_0001", source("a", "main-1"), false},
        {"img_0001_c1", source("b", "candidate-1"), true},
        {"画像_2", source("c", "main-2"), false},
    };
    ASSERT_TRUE(save_project(app_, "p1", project_json, R"({"v":2})", images).ok());
    const std::filesystem::path shots = shots_of("p1");
    // Two files from before the load: one the archive does not hold, which must survive, and one
    // with the name of an archived image, which must be replaced by the archive's bytes.
    write_file(shots / "edited_1.png", "made while editing");
    write_file(shots / "img_0001.png", "stale copy");

    Result<LoadProjectResult> loaded = load_project(app_, "p1");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->project_json, project_json);
    EXPECT_EQ(loaded->meta_json, R"({"v":2})");
    EXPECT_EQ(loaded->screenshot_dir, shots.string());
    EXPECT_EQ(files_below(shots),
              (std::set<std::string>{"edited_1.png", "img_0001.png", "img_0001_c1.png", "画像_2.png"}));
    EXPECT_EQ(read_file(shots / "img_0001.png"), png("main-1"));
    EXPECT_EQ(read_file(shots / "img_0001_c1.png"), png("candidate-1"));
    EXPECT_EQ(read_file(shots / "画像_2.png"), png("main-2"));
    EXPECT_TRUE(loaded->skipped_images.empty());
    EXPECT_EQ(read_file(shots / "edited_1.png"), "made while editing");
}

TEST_F(LoadProjectTest, ReadsEntriesInEveryCompressionMethod) {
    for (Method method : {Method::stored, Method::deflate, Method::bzip2, Method::lzma, Method::xz,
                          Method::zstd}) {
        SCOPED_TRACE(testing::method_name(method));
        const std::string image = png(std::string(5000, 'x'));
        testing::write_fixture_zip(archive("m1"), {{"project.json", R"({"chapters":[]})", method},
                                                   {"meta.json", "{}", method},
                                                   {"images/main/a.png", image, method}});
        Result<LoadProjectResult> loaded = load_project(app_, "m1");
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(loaded->project_json, R"({"chapters":[]})");
        EXPECT_EQ(loaded->meta_json, "{}");
        EXPECT_EQ(read_file(shots_of("m1") / "a.png"), image);
    }
}

TEST_F(LoadProjectTest, ReportsWhatIsWrongWithAnArchive) {
    struct Case {
        const char* what;
        std::vector<FixtureEntry> entries;  // empty: the archive is a text file
        std::string expected_message;      // a prefix of the message
    };
    // Long enough to be a real compressed stream; the entries that use it have their checksum
    // spoilt, so the text can be unpacked but must not be accepted.
    const std::string big(300000, 'z');
    FixtureEntry encrypted_project{"project.json", "{}"};
    encrypted_project.encrypted = true;
    // A message that ends in ": " is followed by detail the test leaves open. An entry that is
    // encrypted or stored in an unsupported method is reported like one that is absent. In the
    // last row the sound second meta.json must not stand in for the damaged first one.
    const Case cases[] = {
        {"not a ZIP file", {}, "ZIPファイルの読み込みに失敗しました: "},
        {"no project.json", {{"meta.json", "{}"}}, "project.jsonが見つかりません"},
        {"project.json only in a folder", {{"x/project.json", "{}"}, {"meta.json", "{}"}},
         "project.jsonが見つかりません"},
        {"no meta.json", {{"project.json", "{}"}}, "meta.jsonが見つかりません"},
        {"an encrypted project.json", {encrypted_project, {"meta.json", "{}"}},
         "project.jsonが見つかりません"},
        {"meta.json in a method the reader lacks",
         {{"project.json", "{}"}, {"meta.json", "{}", Method::unreadable}}, "meta.jsonが見つかりません"},
        {"project.json not UTF-8", {{"project.json", "\xff{}"}, {"meta.json", "{}"}},
         "project.jsonの読み込みに失敗しました: invalid UTF-8 at byte offset 0"},
        {"meta.json with a bad checksum",
         {{"project.json", "{}"}, {"meta.json", big, Method::deflate, 0100644, true}},
         "meta.jsonの読み込みに失敗しました: "},
        {"meta.json twice, the first one damaged",
         {{"project.json", "{}"}, {"meta.json", big, Method::deflate, 0100644, true}, {"meta.jsoQ", "{}"}},
         "meta.jsonの読み込みに失敗しました: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.entries.empty()) {
            write_file(archive("bad"), "just some text, not an archive\n");
        } else {
            testing::write_fixture_zip(archive("bad"), c.entries);
            // The writer refuses a name twice; "meta.jsoQ" becomes the second.
            if (read_file(archive("bad")).find("meta.jsoQ") != std::string::npos) {
                // Both names have nine characters, so the name lengths recorded in the archive
                // still hold.
                testing::patch_file(archive("bad"), "meta.jsoQ", "meta.json");
            }
        }
        Result<LoadProjectResult> loaded = load_project(app_, "bad");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.message().substr(0, c.expected_message.size()), c.expected_message)
            << loaded.message();
    }
}

TEST_F(LoadProjectTest, AMissingArchiveCreatesNoExtractionFolder) {
    Result<LoadProjectResult> loaded = load_project(app_, "nothing");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), "プロジェクトファイルが見つかりません");
    // Searches the whole temp folder, because asking shots_of for the path would create the very
    // folder that must be absent. load_project opens the archive before it opens the screenshots
    // folder, and that order is what this guards.
    for (const auto& item :
         std::filesystem::recursive_directory_iterator(std::filesystem::temp_directory_path())) {
        EXPECT_NE(item.path().filename(), "project_nothing") << item.path();
    }
    // The id is refused by its form, before any archive is looked for, hence a different message
    // from the one above.
    EXPECT_EQ(load_project(app_, "a.b").message(), "不正なプロジェクトIDです");
}

TEST_F(LoadProjectTest, HostileEntriesWriteOnlyAllowedFilesInsideTheFolder) {
    const std::filesystem::path outside = scratch_ / "outside.png";
    write_file(outside, "outside, untouched");
    const std::filesystem::path shots = shots_of("h1");
    // A link planted where an image goes is replaced, not written through.
    std::filesystem::create_symlink(outside, shots / "planted.png");

    // Twelve dots form an ordinary folder name, not "..", so this entry tests a component that
    // merely looks like climbing.
    const std::string climb = "images/" + std::string(12, '.') + "/x.png";
    // Mode 0120777 marks a symbolic link whose content is its target, and 040755 a folder; both
    // end in .png yet are no regular files. The last name has 252 + 4 = 256 bytes, one more than
    // the 255 that Linux file systems commonly allow.
    testing::write_fixture_zip(archive("h1"), {
        {"project.json", "{}"},
        {"meta.json", "{}"},
        {"../outside.png", "parent"},
        {outside.string(), "absolute"},
        {"images/../../outside.png", "dots"},
        {"images/..\\outside.png", "backslash dots"},
        {"images/C:\\outside.png", "drive"},
        {"images/D:outside.png", "drive without root"},
        {"images/a\\b.png", "backslash"},
        {climb, "many dots"},
        {"images/nul.png#/../../outside.png", png("nul")},
        {"images/link.png", outside.string(), Method::stored, 0120777},
        {"images/folder.png/", "", Method::stored, 040755},
        {"images/planted.png", png("real image")},
        {"images/ok.png", png("fine")},
        // Longer than any file name the system takes: left out, so the
        // rest of the archive still loads.
        {"images/main/" + std::string(252, 'a') + ".png", "too long"},
    });
    // Turns "#" into a NUL byte without changing the length. The explicit 8 is needed, since a
    // plain literal would end before that byte. What follows the NUL, "/../../outside.png", must
    // then have no effect.
    testing::patch_file(archive("h1"), "nul.png#", std::string("nul.png\0", 8));

    Result<LoadProjectResult> loaded = load_project(app_, "h1");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(read_file(outside), "outside, untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(shots / "planted.png"));
    EXPECT_EQ(read_file(shots / "planted.png"), png("real image"));
    EXPECT_EQ(read_file(shots / "ok.png"), png("fine"));
    // The reader ends a name at a NUL byte, which keeps it inside the folder.
    EXPECT_EQ(files_below(shots.parent_path()),
              (std::set<std::string>{"screenshots/nul.png", "screenshots/ok.png",
                                     "screenshots/planted.png"}));
    EXPECT_EQ(read_file(shots / "nul.png"), png("nul"));
    // The scratch folder lies outside the extraction folder; apart from the planted file it may
    // hold the archive alone.
    EXPECT_EQ(files_below(scratch_.path()),
              (std::set<std::string>{"outside.png", "data/projects/h1.qvproj"}));
}

TEST_F(LoadProjectTest, AFailedLoadTakesBackTheImagesItAdded) {
    // One MiB over the limit of 256 MiB; as zeros under zstd it takes little room in the archive.
    FixtureEntry bomb{"images/main/c.png", std::string(257u << 20, '\0'), Method::zstd};
    const std::vector<FixtureEntry> good_images = {{"images/main/a.png", png("new a")}, {"images/main/b.png", png("new b")}};
    struct Case {
        const char* what;
        std::vector<FixtureEntry> entries;
        std::string expected_message;
    };
    // Nesting is counted from the first bracket. In the project text, level 513 opens at byte 512.
    // In the metadata, the object is level 1 and its first five bytes come before the brackets, so
    // the 512th bracket is level 513 and sits at byte 5 + 511 = 516.
    std::vector<Case> cases = {
        {"an image the load could not take after two good ones",
         {{"project.json", "{}"}, {"meta.json", "{}"}, good_images[0], good_images[1], bomb},
         "ZIPファイルの読み込みに失敗しました: images/main/c.png: the entry holds more than 256 MiB"},
        // 40 MB of arrays that deflate to a few kilobytes, under the size cap.
        {"a project document nested too deeply",
         {{"project.json", std::string(20 << 20, '[') + std::string(20 << 20, ']'), Method::deflate},
          {"meta.json", "{}"}, good_images[0], good_images[1]},
         "project.jsonの読み込みに失敗しました: the JSON text nests deeper than 512 levels (at byte 512)"},
        {"a metadata document nested too deeply",
         {{"project.json", "{}"}, {"meta.json", "{\"a\":" + std::string(600, '[')}, good_images[0]},
         "meta.jsonの読み込みに失敗しました: the JSON text nests deeper than 512 levels (at byte 516)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path shots = shots_of("f1");
        // Present before the load, so it belongs to the user's session and must outlast the
        // failure.
        write_file(shots / "kept.png", "made while editing");
        testing::write_fixture_zip(archive("f1"), c.entries);
        Result<LoadProjectResult> loaded = load_project(app_, "f1");
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.message().substr(0, c.expected_message.size()), c.expected_message) << loaded.message();
        // An exact set: neither a.png nor b.png may remain, nor a temporary ".extracting-" file.
        EXPECT_EQ(files_below(shots.parent_path()), std::set<std::string>{"screenshots/kept.png"});
        EXPECT_EQ(read_file(shots / "kept.png"), "made while editing");
        EXPECT_EQ(files_below(scratch_.path()), std::set<std::string>{"data/projects/f1.qvproj"});
    }
}

TEST_F(LoadProjectTest, AStepsOwnImageWinsOverACandidateOfTheSameId) {
    // The two orders take different paths. With main first, the candidate is passed over because
    // its name is already recorded; with the candidate first, the main picture is renamed over the
    // file just written.
    for (bool candidate_first : {false, true}) {
        SCOPED_TRACE(candidate_first ? "candidate first" : "main first");
        std::vector<FixtureEntry> entries = {{"project.json", "{}"}, {"meta.json", "{}"}};
        FixtureEntry main{"images/main/x.png", png("main")};
        FixtureEntry candidate{"images/candidates/x.png", png("candidate")};
        entries.push_back(candidate_first ? candidate : main);
        entries.push_back(candidate_first ? main : candidate);
        testing::write_fixture_zip(archive("d1"), entries);
        ASSERT_TRUE(load_project(app_, "d1").ok());
        EXPECT_EQ(read_file(shots_of("d1") / "x.png"), png("main"));
    }
}

TEST_F(LoadProjectTest, ADamagedImageNeverReplacesAGoodOne) {
    ASSERT_TRUE(save_project(app_, "g1", "{}", "{}",
                             {{"x", source("x", "GOOD-IMAGE-BYTES"), false}})
                    .ok());
    ASSERT_TRUE(load_project(app_, "g1").ok());
    // Both texts are 16 bytes long, so every size and offset in the archive stays right and only
    // the checks over the content can notice the change.
    testing::patch_file(archive("g1"), "GOOD-IMAGE-BYTES", "BAD!-IMAGE-BYTES");

    Result<LoadProjectResult> loaded = load_project(app_, "g1");
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    ASSERT_EQ(loaded->skipped_images.size(), 1u);
    EXPECT_EQ(loaded->skipped_images[0].image_id, "x");
    // The good picture comes from the first load. The second one writes to a temporary file and
    // drops it, so the existing x.png is never touched.
    EXPECT_EQ(read_file(shots_of("g1") / "x.png"), png("GOOD-IMAGE-BYTES"));
    EXPECT_EQ(files_below(shots_of("g1")), std::set<std::string>{"x.png"});
}

// Each case is an archive of a good step image, the damaged entry and
// another good image after it: the texts and both good images open, the
// damaged one is left out and named, and nothing of it stays in the folder.
TEST_F(LoadProjectTest, OpensEverythingThatReadsAndNamesTheDamagedPictures) {
    const std::string whole = png(std::string(300000, 'p'));
    const std::string oversized = png_file("planted", 16384, 16384);
    FixtureEntry lying{"images/main/bad.png", whole, Method::zstd};
    lying.claimed_size = 100;  // the directory lies about the size
    struct Case {
        const char* what;
        FixtureEntry damaged;
        bool is_candidate = false;
    };
    // The numbers sit right at the edges. Cutting one byte leaves the final chunk's check
    // incomplete. 33 is the signature of 8 bytes plus the IHDR chunk of 25 (length 4, type 4, data
    // 13, check 4), so that row joins the signature to the chunk after it. 4321 rows is one past
    // 4320. The picture that does not inflate must be a step's own, as image data is not inflated
    // for candidates.
    const Case cases[] = {
        {"a bad ZIP check", {"images/main/bad.png", whole, Method::deflate, 0100644, true}},
        {"a bad ZIP check on a candidate", {"images/candidates/bad.png", whole, Method::deflate, 0100644, true}, true},
        {"a PNG cut short", {"images/main/bad.png", whole.substr(0, whole.size() / 2)}},
        {"a PNG cut inside its last chunk", {"images/main/bad.png", whole.substr(0, whole.size() - 1)}},
        {"no PNG at all", {"images/main/bad.png", "GIF89a, not a PNG"}},
        {"a PNG whose chunk check is wrong", {"images/main/bad.png", [&] {
             std::string bytes = whole;
             // Flips one bit and leaves the chunk's stored check as it was, so the two disagree.
             bytes[45] ^= 0x01;  // inside the text chunk
             return bytes;
         }()}},
        {"a PNG without its IHDR", {"images/main/bad.png", testing::kPngSignature + whole.substr(33)}},
        {"an empty entry", {"images/main/bad.png", ""}},
        {"a method the reader lacks", {"images/main/bad.png", whole, Method::unreadable}},
        {"more bytes than the directory claims", lying},
        {"a planted 16384×16384 picture", {"images/main/bad.png", oversized}},
        {"one row more than an 8K frame", {"images/main/bad.png", png_file("tall", 7680, 4321)}},
        {"image data that does not inflate, its checks right",
         {"images/main/bad.png", testing::png_with_image_data("no stream", "\x12\x34\x56\x78")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged entry stands between two good ones: good2.png appears only if the walk goes
        // on after it.
        testing::write_fixture_zip(archive("dm"), {{"project.json", R"({"chapters":[]})"},
                                                   {"meta.json", "{}"},
                                                   {"images/main/good1.png", png("one")},
                                                   c.damaged,
                                                   {"images/candidates/good2.png", png("two")}});
        const std::filesystem::path shots = shots_of("dm");
        // Without this, the good pictures of the previous round would satisfy the file check even
        // if this load wrote none.
        std::filesystem::remove_all(shots);
        Result<LoadProjectResult> loaded = load_project(app_, "dm");
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(loaded->project_json, R"({"chapters":[]})");
        ASSERT_EQ(loaded->skipped_images.size(), 1u);
        EXPECT_EQ(loaded->skipped_images[0].image_id, "bad");
        // The report has to say which kind was left out; just the one row with a candidate sets
        // the flag.
        EXPECT_EQ(loaded->skipped_images[0].is_candidate, c.is_candidate);
        EXPECT_EQ(files_below(shots_of("dm")), (std::set<std::string>{"good1.png", "good2.png"}));
        EXPECT_EQ(read_file(shots_of("dm") / "good2.png"), png("two"));
    }
}

TEST_F(LoadProjectTest, ADamagedStepImageNeverShowsACandidateInItsPlace) {
    for (bool candidate_first : {false, true}) {
        SCOPED_TRACE(candidate_first ? "candidate first" : "main first");
        std::vector<FixtureEntry> entries = {{"project.json", "{}"}, {"meta.json", "{}"}};
        // 20 bytes hold the signature and the first 12 bytes of IHDR, so the picture ends inside
        // its first chunk.
        FixtureEntry main{"images/main/x.png", png("main").substr(0, 20)};
        FixtureEntry candidate{"images/candidates/x.png", png("candidate")};
        entries.push_back(candidate_first ? candidate : main);
        entries.push_back(candidate_first ? main : candidate);
        testing::write_fixture_zip(archive("dc"), entries);
        // A load takes back only pictures it added itself; an x.png already there would stay and
        // spoil the check for an empty folder.
        std::filesystem::remove_all(shots_of("dc"));
        Result<LoadProjectResult> loaded = load_project(app_, "dc");
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        ASSERT_EQ(loaded->skipped_images.size(), 1u);
        EXPECT_FALSE(loaded->skipped_images[0].is_candidate);
        // With main first, the candidate is never unpacked, as the name is recorded before the
        // main picture is read. With the candidate first, its file is already in place and is
        // removed again once the main picture proves damaged.
        EXPECT_TRUE(files_below(shots_of("dc")).empty());
    }
}

// A name stored with "\" in place of every "/" reads like the other
// entry's name to libarchive; it is left out, in either order, quietly, and
// never takes the place of the entry stored under that name.
TEST_F(LoadProjectTest, ANameStoredWithBackslashesIsNoOtherEntrysName) {
    const FixtureEntry real{"images/main/img_0005.png", png("real step 5")};
    const FixtureEntry twin{"images\\main\\img_0005.png", png("planted over step 5")};
    // Same content as the real entry, so sizes and checksums cannot tell the two apart; only the
    // stored name can.
    const FixtureEntry same_bytes{"images\\main\\img_0005.png", png("real step 5")};
    // With no slash-named partner in the archive, the entry must still be left out rather than
    // accepted for want of a rival.
    const FixtureEntry alone{"images\\main\\img_0007.png", png("no step 7 entry")};
    const FixtureEntry candidate{"images\\candidates\\img_0005_c1.png", png("no candidate entry")};
    struct Case {
        const char* what;
        std::vector<FixtureEntry> images;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"the turned name after the real one", {real, twin}, {"img_0005.png"}},
        {"the turned name before the real one", {twin, real}, {"img_0005.png"}},
        {"a turned name with the real one's bytes", {same_bytes, real}, {"img_0005.png"}},
        {"turned names alone", {alone, candidate}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FixtureEntry> entries = {{"project.json", "{}"}, {"meta.json", "{}"}};
        entries.insert(entries.end(), c.images.begin(), c.images.end());
        testing::write_fixture_zip(archive("bs"), entries);
        std::filesystem::remove_all(shots_of("bs"));
        Result<LoadProjectResult> loaded = load_project(app_, "bs");
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        // Left out quietly means that it is not reported as a damaged picture either.
        EXPECT_TRUE(loaded->skipped_images.empty());
        EXPECT_EQ(files_below(shots_of("bs")), c.files);
        // The case with turned names alone has no real picture whose bytes could be compared.
        if (c.files.contains("img_0005.png")) {
            EXPECT_EQ(read_file(shots_of("bs") / "img_0005.png"), png("real step 5"));
        }
    }
}

TEST_F(LoadProjectTest, BoundsWhatAnEntryMayExpandTo) {
    // Past the limit by more than one read, so the lying size is caught by
    // counting, not by the reader's own size check at the end. An honest
    // size refuses the archive as its import does; a lying one is found
    // while unpacking, and that picture alone is left out.
    const std::string zeros(257u << 20, '\0');
    struct Case {
        const char* what;
        // No value leaves the true size in the directory; 100 makes it claim far less than the 257
        // MiB that come out.
        std::optional<std::uint64_t> claimed_size;
        bool opens;
    };
    for (const Case& c : {Case{"an honest size", std::nullopt, false}, Case{"a lying size", 100, true}}) {
        SCOPED_TRACE(c.what);
        FixtureEntry bomb{"images/main/bomb.png", zeros, Method::zstd};
        bomb.claimed_size = c.claimed_size;
        testing::write_fixture_zip(archive("b1"), {{"project.json", "{}"}, {"meta.json", "{}"}, bomb});
        Result<LoadProjectResult> loaded = load_project(app_, "b1");
        ASSERT_EQ(loaded.ok(), c.opens) << loaded.message();
        if (!c.opens) {
            EXPECT_EQ(loaded.message(), "ZIPファイルの読み込みに失敗しました: images/main/bomb.png: the entry holds more than 256 MiB");
        } else {
            ASSERT_EQ(loaded->skipped_images.size(), 1u);
        }
        // Holds for both outcomes: neither the refused archive nor the skipped picture may leave a
        // partly written or temporary file.
        EXPECT_TRUE(files_below(shots_of("b1")).empty());
    }
}

}  // namespace
}  // namespace qv::projects
