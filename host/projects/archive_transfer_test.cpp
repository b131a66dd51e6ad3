/*
 * Drives import, export and delete through the public commands, on archives built entry by entry
 * in a scratch folder, and compares messages and stored bytes. Refused imports must also leave the
 * projects folder empty. Imports with a memory limit run in a forked child, which sends its
 * message back through a pipe while the kernel reports its peak memory. Other tests hold import
 * against load_project, so that both refuse the same archives with the same words.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>

#include "projects/project_commands.h"
#include "projects/testing/restricted_child.h"
#include "projects/testing/scratch.h"
#include "projects/testing/zip_fixtures.h"

namespace qv::projects {
namespace {

using testing::FixtureEntry;
using testing::Method;
using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;

// Gives each test its own scratch folder and an app whose data lies inside it, so no test sees
// another's projects.
class ArchiveTransferTest : public ::testing::Test {
protected:
    std::filesystem::path projects() const { return scratch_ / "data" / "projects"; }
    std::filesystem::path stored(const std::string& id) const { return projects() / (id + ".qvproj"); }
    // A user's archive outside the store.
    std::string user_archive(const std::vector<FixtureEntry>& entries) const {
        // The path is the same on each call, so a new archive overwrites the last one. A test that
        // needs several at once copies each away first.
        const std::filesystem::path path = scratch_ / "picked.qvproj";
        testing::write_fixture_zip(path, entries);
        return path.string();
    }

    // Must stay declared before app_, which is built from it.
    ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

TEST_F(ArchiveTransferTest, ImportReadsTheProjectDocumentOnly) {
    struct Case {
        const char* what;
        std::vector<FixtureEntry> entries;
        ImportProjectResult expected;  // project_id unused
    };
    // The import also runs the load's check, which refuses an archive without meta.json, so even
    // the smallest case carries one.
    const FixtureEntry meta{"meta.json", "{}"};
    // Any element of "chapters" counts as a chapter, but only an array counts as steps: {}, {} in
    // the first gives 2, while the text "two" and the bare 3 give none. That makes 3 chapters and
    // 2 steps.
    const std::string full = R"({"meta":{"title":"手順書"},"metadata":{"video_info":{"filename":"rec.mp4"}},
                                 "chapters":[{"steps":[{},{}]},{"steps":"two"},3]})";
    // A title that is absent or no string falls back to "Untitled", while an empty string is kept
    // as it is. A document that is an array instead of an object still imports, with zero counts.
    const Case cases[] = {
        {"an empty array", {{"project.json", "[]"}, meta}, {"", "Untitled", "", 0, 0}},
        {"a numeric title", {{"project.json", R"({"meta":{"title":7}})"}, meta}, {"", "Untitled", "", 0, 0}},
        {"an empty title", {{"project.json", R"({"meta":{"title":""}})"}, meta}, {"", "", "", 0, 0}},
        {"mixed chapters", {{"project.json", full}, meta}, {"", "手順書", "rec.mp4", 3, 2}},
        {"zstd, no images", {{"project.json", full, Method::zstd}, {"meta.json", "{}", Method::zstd}},
         {"", "手順書", "rec.mp4", 3, 2}},
        // The load leaves damaged pictures out, so they do not stop an import.
        {"a damaged picture",
         {{"project.json", full}, meta, {"images/main/a.png", std::string(5000, 'i'), Method::deflate, 0100644, true}},
         {"", "手順書", "rec.mp4", 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = user_archive(c.entries);
        Result<ImportProjectResult> imported = import_project(app_, source);
        ASSERT_TRUE(imported.ok()) << imported.message();
        EXPECT_EQ(imported->title, c.expected.title);
        EXPECT_EQ(imported->video_filename, c.expected.video_filename);
        EXPECT_EQ(imported->chapter_count, c.expected.chapter_count);
        EXPECT_EQ(imported->step_count, c.expected.step_count);
        // The stored file must match byte for byte, including the damaged picture and the zstd
        // entries.
        EXPECT_EQ(read_file(stored(imported->project_id)), read_file(source));
    }
}

// Each source fails at a different stage: the path check, opening the file, reading project.json,
// parsing it, or the load's check of meta.json. The expected messages show which stage spoke
// first.
TEST_F(ArchiveTransferTest, ImportRefusesWhatIsNoProjectArchive) {
    struct Case {
        const char* what;
        std::string source;
        std::string expected_message;  // a prefix of the message
    };
    write_file(scratch_ / "notes.txt", "plain text\n");
    const std::string no_document = user_archive({{"meta.json", "{}"}});
    // Copied because the next user_archive call writes to the same path.
    std::filesystem::copy_file(no_document, scratch_ / "no_document.qvproj");
    // Cut off inside the literal "true", so the entry reads well and only the parser fails.
    const std::string unparsable = user_archive({{"project.json", "{\"meta\": tru"}});
    std::filesystem::copy_file(unparsable, scratch_ / "unparsable.qvproj");
    FixtureEntry encrypted{"project.json", "{}"};
    encrypted.encrypted = true;
    user_archive({encrypted});
    std::filesystem::copy_file(scratch_ / "picked.qvproj", scratch_ / "encrypted.qvproj");
    // The last field of the fixture entry makes the stored checksum wrong; the data is still found
    // and inflated, and the read then fails with "ZIP bad CRC".
    const std::string damaged = user_archive({{"project.json", std::string(5000, 'j'), Method::deflate, 0100644, true}});
    std::filesystem::copy_file(damaged, scratch_ / "damaged.qvproj");
    // What the load refuses as a whole, the import refuses with its words.
    const auto loads_refuse = [&](const char* name, const std::vector<FixtureEntry>& entries) {
        std::filesystem::copy_file(user_archive(entries), scratch_ / name);
        return (scratch_ / name).string();
    };
    const std::string no_meta = loads_refuse("no_meta.qvproj", {{"project.json", "{}"}});
    // Names are matched whole, so "x/meta.json" does not stand in for "meta.json".
    const std::string meta_in_folder = loads_refuse("meta_in_folder.qvproj", {{"project.json", "{}"}, {"x/meta.json", "{}"}});
    // 600 open brackets pass the limit of 512 levels. The 513th bracket is the first one too many,
    // and counting bytes from 0 it sits at byte 512, as the message says.
    const std::string deep_meta = loads_refuse("deep_meta.qvproj", {{"project.json", "{}"}, {"meta.json", std::string(600, '[')}});
    const std::string damaged_meta = loads_refuse(
        "damaged_meta.qvproj", {{"project.json", "{}"}, {"meta.json", std::string(5000, 'm'), Method::deflate, 0100644, true}});
    // The first meta.json is damaged and the second is good. The import must refuse it, because
    // the first entry of a name settles it.
    const std::string meta_twice = loads_refuse(
        "meta_twice.qvproj",
        {{"project.json", "{}"}, {"meta.json", std::string(5000, 'm'), Method::deflate, 0100644, true}, {"meta.jsoQ", "{}"}});
    // The writer refuses a name twice; "meta.jsoQ" becomes the second.
    testing::patch_file(meta_twice, "meta.jsoQ", "meta.json");
    // The fixture's method is one the reader cannot open, which is reported as not found instead
    // of as a failed read.
    const std::string unreadable_meta =
        loads_refuse("unreadable_meta.qvproj", {{"project.json", "{}"}, {"meta.json", "{}", Method::unreadable}});

    const Case cases[] = {
        {"a relative path", "picked.qvproj", "絶対パスを指定してください"},
        {"a parent component", (scratch_ / ".." / "picked.qvproj").string(), "無効なファイルパスです"},
        {"a missing file", (scratch_ / "gone.qvproj").string(), "ファイルが見つかりません"},
        {"a text file", (scratch_ / "notes.txt").string(), "ZIPファイルの読み込みに失敗しました: "},
        {"no project.json", (scratch_ / "no_document.qvproj").string(),
         "project.jsonが見つかりません。有効な.qvprojファイルではありません"},
        {"an encrypted project.json", (scratch_ / "encrypted.qvproj").string(),
         "project.jsonが見つかりません。有効な.qvprojファイルではありません"},
        {"unparsable JSON", (scratch_ / "unparsable.qvproj").string(),
         "project.jsonのパースに失敗しました: [json.exception.parse_error.101] parse error at line 1"},
        {"a bad checksum", (scratch_ / "damaged.qvproj").string(), "project.jsonの読み込みに失敗しました: ZIP bad CRC"},
        {"no meta.json", no_meta, "meta.jsonが見つかりません"},
        {"meta.json only in a folder", meta_in_folder, "meta.jsonが見つかりません"},
        {"meta.json in a method the reader lacks", unreadable_meta, "meta.jsonが見つかりません"},
        {"meta.json nested too deeply", deep_meta,
         "meta.jsonの読み込みに失敗しました: the JSON text nests deeper than 512 levels (at byte 512)"},
        {"meta.json with a bad checksum", damaged_meta, "meta.jsonの読み込みに失敗しました: ZIP bad CRC"},
        {"meta.json twice, the first one damaged", meta_twice, "meta.jsonの読み込みに失敗しました: ZIP bad CRC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<ImportProjectResult> imported = import_project(app_, c.source);
        ASSERT_FALSE(imported.ok());
        // Compares only as many bytes as expected, since some messages go on with a library's own
        // text.
        EXPECT_EQ(imported.message().substr(0, c.expected_message.size()), c.expected_message)
            << imported.message();
    }
    // The folder may not exist at all, because import_project opens it only after its checks have
    // passed.
    EXPECT_TRUE(!std::filesystem::exists(projects()) || std::filesystem::is_empty(projects()));
}

// Runs the import in a child process, whose peak memory is its own.
struct IsolatedImport {
    // An expected failure and a success are told apart by this text alone.
    std::string message;  // empty on success
    // In KiB, the unit Linux uses for ru_maxrss.
    long peak_kib = 0;
};

// The result crosses from child to parent through a pipe, since after the fork the two no longer
// share memory. Only the message is sent; the peak comes from wait4. Files the child stores stay
// in the scratch folder, where the parent can count them.
IsolatedImport import_in_child(const AppHandle& app, const std::string& source) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"pipe failed"};
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it runs neither the remaining tests nor the fixture's
    // destructor, which belongs to the parent.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        Result<ImportProjectResult> imported = import_project(app, source);
        const std::string message = imported ? "" : imported.message();
        (void)!::write(pipe_fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    IsolatedImport result;
    char buffer[4096];
    // Ends once the child exits, as the parent has closed its own copy of the write end; with that
    // copy open, read would wait forever. Reading comes before waiting so that a message larger
    // than the pipe's buffer cannot block the child.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.message.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    // wait4 fills this for the one child it collects, so earlier children do not raise the figure.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.peak_kib = usage.ru_maxrss;
    return result;
}

// Each archive is small on disk or costs little to write but claims or unpacks to far more, or
// holds nothing. The import must stop at a limit with the right message, and not by running out of
// memory.
TEST_F(ArchiveTransferTest, HostileArchivesFailInBoundedMemory) {
    const std::filesystem::path bomb = scratch_ / "bomb.qvproj";
    // 100 MiB of JSON that compresses to a few hundred KB.
    testing::write_fixture_zip(bomb, {{"project.json", "[" + std::string(100 << 20, ' ') + "]", Method::deflate}});
    // 100,000 pictures and the two texts make 100,002 entries, over the reader's 65,535. The
    // pictures are empty, so the number of entries is the only thing wrong.
    const std::filesystem::path many = scratch_ / "many.qvproj";
    std::vector<FixtureEntry> entries = {{"project.json", "{}"}, {"meta.json", "{}"}};
    for (int i = 0; i < 100'000; ++i) entries.push_back({"images/main/" + std::to_string(i) + ".png", ""});
    testing::write_fixture_zip(many, entries);
    const std::filesystem::path big_image = scratch_ / "big_image.qvproj";
    FixtureEntry claimed{"images/main/a.png", "x", Method::deflate};
    // The entry holds a single byte but declares 300 MiB, over the 256 MiB one image may have. The
    // refusal comes from the declared size, with no picture unpacked.
    claimed.claimed_size = 300ull << 20;
    testing::write_fixture_zip(big_image, {{"project.json", "{}"}, {"meta.json", "{}"}, claimed});
    const std::filesystem::path empty = scratch_ / "empty.qvproj";
    // A ZIP end record with nothing before it: the 4-byte signature and 18 zero bytes, 22 in all.
    // It is a valid archive of no entries, so the complaint is about the missing project.json and
    // not about the ZIP file.
    write_file(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));

    struct Case {
        const char* what;
        std::filesystem::path source;
        std::string expected_message;
    };
    // The bomb would be valid JSON once inflated, an array with only spaces in it, so it is the 96
    // MiB limit on the text that stops it.
    const Case cases[] = {
        {"a JSON bomb", bomb, "project.jsonの読み込みに失敗しました: the entry holds more than 96 MiB"},
        {"100,000 entries", many, "ZIPファイルの読み込みに失敗しました: the archive holds more than 65535 entries"},
        {"an image over the limit", big_image,
         "ZIPファイルの読み込みに失敗しました: images/main/a.png: the entry holds more than 256 MiB"},
        {"an empty archive", empty, "project.jsonが見つかりません。有効な.qvprojファイルではありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedImport run = import_in_child(app_, c.source.string());
        EXPECT_EQ(run.message, c.expected_message);
        // Printed for the person reading the run; shifting KiB by 10 gives MiB.
        std::printf("[ figures  ] import of %s: peak %ld MiB\n", c.what, run.peak_kib >> 10);
        // 1 << 20 KiB is 1 GiB.
        EXPECT_LT(run.peak_kib, 1L << 20) << "peak memory over 1 GiB";
    }
    EXPECT_TRUE(!std::filesystem::exists(projects()) || std::filesystem::is_empty(projects()));
}

// The size limit on text does not bound what a parser builds from it, so this test feeds in
// documents of about 40 MiB that stay under that limit. One is wide and must import; the other is
// deep and must be refused early. A third sits exactly on the nesting limit.
TEST_F(ArchiveTransferTest, DeepAndWideDocumentsImportInBoundedMemory) {
    // Close to the limit, and as a tree many times its size. The texts
    // are gone before the child starts, so its peak is the import's own.
    // Nesting is bounded: a deep document is refused at its 513th level,
    // long before the parser would have walked all of them.
    const std::string deep_head = R"({"meta":{"title":"deep"},"x":)";
    // Each step adds two bytes, so 40 MiB hold about 21 million numbers. The closing "0" follows
    // the last comma and keeps the array valid.
    const auto wide = [] {
        std::string text = R"({"meta":{"title":"wide"},"chapters":[{"steps":[)";
        while (text.size() < (40 << 20)) text += "0,";
        return text + "0]}]}";
    };
    const auto deep = [&] { return deep_head + std::string(20 << 20, '[') + std::string(20 << 20, ']') + "}"; };
    // The outer object is level 1, so 511 arrays inside it reach exactly the 512 allowed.
    const auto deep_enough = [&] { return deep_head + std::string(511, '[') + std::string(511, ']') + "}"; };
    struct Case {
        const char* what;
        // A function and not a string, so that the table does not hold all the large texts at
        // once. Each is built for its own case and freed before the fork.
        std::function<std::string()> document;
        std::string expected_message;
    };
    // In the refused case the first "[" is level 2 and lies at byte deep_head.size(), so level 513
    // lies 511 bytes further on.
    const Case cases[] = {
        {"40 MiB of numbers", wide, ""},
        {"512 levels", deep_enough, ""},
        {"40 MiB of nested arrays", deep,
         "project.jsonのパースに失敗しました: the JSON text nests deeper than 512 levels (at byte " +
             std::to_string(deep_head.size() + 511) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = user_archive({{"project.json", c.document(), Method::deflate}, {"meta.json", "{}"}});
        IsolatedImport run = import_in_child(app_, source);
        EXPECT_EQ(run.message, c.expected_message);
        std::printf("[ figures  ] import of %s: peak %ld MiB\n", c.what, run.peak_kib >> 10);
        // 256 << 10 KiB is 256 MiB.
        EXPECT_LT(run.peak_kib, 256L << 10) << "peak memory over 256 MiB";
    }
    // Only the two documents that read were stored.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(projects()), {}), 2);
}

// Import and load refuse an archive by one rule: whatever imports opens, and
// what the load refuses as a whole the import refuses with the same words.
// Damaged pictures are no reason to refuse: the load leaves them out.
TEST_F(ArchiveTransferTest, ImportAndLoadRefuseTheSameDamagedArchives) {
    const std::string picture = testing::png_file("picture");
    const FixtureEntry project{"project.json", R"({"chapters":[]})"};
    const FixtureEntry meta{"meta.json", "{}"};
    const FixtureEntry good{"images/main/good.png", picture};
    // Makes an entry whose data inflates but fails its checksum, under any name a case needs.
    const auto bad_crc = [&](const std::string& name) {
        return FixtureEntry{name, std::string(5000, 'd'), Method::deflate, 0100644, true};
    };
    struct Case {
        const char* what;
        std::vector<FixtureEntry> entries;
        // Runs on the finished file, for damage the fixture writer cannot produce itself, such as
        // a name used twice or a missing end.
        std::function<void(const std::filesystem::path&)> damage;  // none when empty
        // Matched as a prefix, since cut archives end in the reader's own text.
        std::string refusal;                     // empty: imports and opens
        std::vector<std::string> left_out = {};  // the pictures the load leaves out
    };
    const auto cut_to = [](double share) {
        return [share](const std::filesystem::path& path) {
            // ZIP keeps its directory and end record at the end of the file. Half the length loses
            // both, and 0.99 takes off just the last bytes, which is enough to spoil the end
            // record.
            std::filesystem::resize_file(path, static_cast<std::uintmax_t>(std::filesystem::file_size(path) * share));
        };
    };
    // Where a picture comes twice with the first one damaged, nothing is left out: the load takes
    // the good second entry. That differs from the JSON texts, where a damaged first entry is
    // final. The placeholder names have the same length as the real ones, so patching them does
    // not move any offset in the archive.
    const Case cases[] = {
        {"a bad check in one picture", {project, meta, good, bad_crc("images/main/bad.png")}, {}, "", {"bad"}},
        {"a picture cut short", {project, meta, good, {"images/main/bad.png", picture.substr(0, 30)}}, {}, "", {"bad"}},
        {"a picture that is no PNG", {project, meta, good, {"images/candidates/bad.png", "JFIF"}}, {}, "", {"bad"}},
        {"a picture twice, the first damaged", {project, meta, bad_crc("images/main/good.png"), {"images/main/gooQ.png", picture}},
         [](const std::filesystem::path& path) { testing::patch_file(path, "gooQ.png", "good.png"); }, ""},
        {"no pictures of the steps at all", {project, meta}, {}, ""},
        {"no meta.json", {project, good}, {}, "meta.jsonが見つかりません"},
        {"meta.json nested too deeply", {project, {"meta.json", std::string(513, '[')}, good}, {},
         "meta.jsonの読み込みに失敗しました: the JSON text nests deeper than 512 levels (at byte 512)"},
        {"meta.json twice, the first damaged", {project, bad_crc("meta.json"), {"meta.jsoQ", "{}"}},
         [](const std::filesystem::path& path) { testing::patch_file(path, "meta.jsoQ", "meta.json"); },
         "meta.jsonの読み込みに失敗しました: ZIP bad CRC"},
        {"the archive cut in half", {project, meta, good, bad_crc("images/main/x.png")}, cut_to(0.5),
         "ZIPファイルの読み込みに失敗しました: "},
        {"the archive's end record cut", {project, meta, good}, cut_to(0.99), "ZIPファイルの読み込みに失敗しました: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = user_archive(c.entries);
        if (c.damage) c.damage(source);
        Result<ImportProjectResult> imported = import_project(app_, source);
        // A refusing case ends in this branch; the others go on to load what they imported.
        if (!c.refusal.empty()) {
            ASSERT_FALSE(imported.ok());
            EXPECT_EQ(imported.message().substr(0, c.refusal.size()), c.refusal) << imported.message();
            // The same archive put in the store is refused by the load alike.
            std::filesystem::create_directories(projects());
            // Bypasses the import to get the refused archive into the store. The id is the same
            // for each such case, so the last one is overwritten.
            std::filesystem::copy_file(source, stored("placed"), std::filesystem::copy_options::overwrite_existing);
            Result<LoadProjectResult> loaded = load_project(app_, "placed");
            ASSERT_FALSE(loaded.ok());
            // The whole message is compared here, unlike the prefix above, so the reader's own
            // text must agree as well.
            EXPECT_EQ(loaded.message(), imported.message());
            continue;
        }
        ASSERT_TRUE(imported.ok()) << imported.message();
        Result<LoadProjectResult> loaded = load_project(app_, imported->project_id);
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        std::vector<std::string> left_out;
        for (const ImageEntry& image : loaded->skipped_images) left_out.push_back(image.image_id);
        // Equal lists mean that the damaged picture was reported and that no good one was dropped
        // with it.
        EXPECT_EQ(left_out, c.left_out);
        // Looks for "/goo" so that it also matches "gooQ.png", which carries the good name only
        // after patching.
        const bool has_good = std::any_of(c.entries.begin(), c.entries.end(), [](const FixtureEntry& e) {
            return e.name.find("/goo") != std::string::npos;
        });
        // In the case with the name twice, this shows that the extracted file holds the good
        // entry's bytes and not the damaged 5000.
        if (has_good) EXPECT_EQ(read_file(std::filesystem::path(loaded->screenshot_dir) / "good.png"), picture);
    }
}

TEST_F(ArchiveTransferTest, TwoImportsOfOneFileGiveTwoProjects) {
    const std::string source = user_archive({{"project.json", "{}"}, {"meta.json", "{}"}});
    Result<ImportProjectResult> first = import_project(app_, source);
    Result<ImportProjectResult> second = import_project(app_, source);
    ASSERT_TRUE(first.ok() && second.ok());
    // The version digit is fixed at 4, and the first digit of the fourth group is 8, 9, a or b, as
    // a random UUID requires.
    const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first->project_id, uuid_v4)) << first->project_id;
    EXPECT_TRUE(std::regex_match(second->project_id, uuid_v4)) << second->project_id;
    EXPECT_NE(first->project_id, second->project_id);
    // Only the ids differ; both copies are equal to the one source and so to each other.
    EXPECT_EQ(read_file(stored(first->project_id)), read_file(stored(second->project_id)));
    // The imported copy loads like any saved project.
    EXPECT_TRUE(load_project(app_, first->project_id).ok());
}

TEST_F(ArchiveTransferTest, ExportCopiesTheStoredArchive) {
    ASSERT_TRUE(save_project(app_, "p1", "{}", "{}", {}).ok());
    const std::filesystem::path dest = scratch_ / "out.qvproj";
    // If an export wrote over this file without shortening it, the old tail would remain and the
    // comparison below would fail.
    write_file(dest, std::string(100000, 'o'));  // an earlier, longer export

    ASSERT_TRUE(export_project(app_, "p1", dest.string()).ok());
    EXPECT_EQ(read_file(dest), read_file(stored("p1")));

    struct Case {
        const char* what;
        std::string id;
        std::string dest;
        std::string expected_message;
    };
    // The id is checked before the path and both before the store is opened, so each case has just
    // one thing wrong. "p_1" fails on its underscore.
    const Case cases[] = {
        {"a missing folder", "p1", (scratch_ / "no" / "out.qvproj").string(),
         "エクスポートに失敗しました: No such file or directory (os error 2)"},
        {"a missing project", "p2", dest.string(), "プロジェクトファイルが見つかりません"},
        {"an invalid id", "p_1", dest.string(), "不正なプロジェクトIDです"},
        {"a relative path", "p1", "out.qvproj", "絶対パスを指定してください"},
        {"a parent component", "p1", (scratch_ / ".." / "x").string(), "無効なファイルパスです"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(export_project(app_, c.id, c.dest).message(), c.expected_message);
    }
}

// The export writes next to its destination and then renames. With renames refused the copy itself
// succeeds and the last step fails, which is the point where an earlier file could be lost.
TEST_F(ArchiveTransferTest, AFailedExportKeepsTheEarlierFile) {
    ASSERT_TRUE(save_project(app_, "p1", "{}", "{}", {}).ok());
    const std::filesystem::path dest = scratch_ / "out.qvproj";
    write_file(dest, "earlier export");
    // The message is handed back by the helper, so the checks after it run with renames allowed
    // again.
    const std::string message = testing::run_with_renames_refused(
        [&] { return export_project(app_, "p1", dest.string()).message(); });
    EXPECT_EQ(message, "エクスポートに失敗しました: Permission denied (os error 13)");
    EXPECT_EQ(read_file(dest), "earlier export");
    // The temporary file has to be cleaned up after the failure too.
    EXPECT_FALSE(std::filesystem::exists(dest.string() + ".tmp"));
}

TEST_F(ArchiveTransferTest, DeleteRemovesOnlyTheArchive) {
    ASSERT_TRUE(save_project(app_, "p1", "{}", "{}", {}).ok());
    // Stands for what an interrupted write might leave. Deleting goes by the exact archive name,
    // so this file stays.
    write_file(stored("p1").string() + ".tmp", "left over");
    ASSERT_TRUE(delete_project(app_, "p1").ok());
    EXPECT_FALSE(std::filesystem::exists(stored("p1")));
    EXPECT_TRUE(std::filesystem::exists(stored("p1").string() + ".tmp"));

    EXPECT_TRUE(delete_project(app_, "p1").ok()) << "a missing project is no error";
    EXPECT_EQ(delete_project(app_, "p_1").message(), "不正なプロジェクトIDです");
    EXPECT_EQ(delete_project(app_, "p.1").message(), "不正なプロジェクトIDです");
    // A directory under the archive's name makes unlinkat fail with something other than ENOENT,
    // which has to reach the user and not pass as already deleted.
    std::filesystem::create_directories(stored("dir") / "x");
    EXPECT_EQ(delete_project(app_, "dir").message(),
              "プロジェクトファイルの削除に失敗しました: Is a directory (os error 21)");
}

}  // namespace
}  // namespace qv::projects
