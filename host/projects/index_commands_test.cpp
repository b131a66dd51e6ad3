/*
 * Runs the index and autosave commands against a real folder on disk and checks both their answers
 * and the files they leave behind. The tests about bad files write one by hand, load it, and
 * compare the answer with the copy set aside. A second copy of the same file gets another name
 * (.bak, then .bak.2), so tests that reuse a file and expect .bak again remove the earlier copy
 * first. The failure tests refuse renames, limit the file size or block the data folder, and
 * compare whole messages, the system's error text included.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/json_file.h"
#include "projects/project_commands.h"
#include "projects/testing/restricted_child.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;

// The text a load found, or nothing when it found no file.
std::optional<std::string> text_of(const Result<StoredText>& loaded) {
    // ADD_FAILURE marks the test as failed but lets it go on; the ASSERT macros return without a
    // value, so they cannot be used in a function that returns one. A file set aside counts as a
    // failure too, so a plain text_of comparison also proves that nothing was moved.
    if (!loaded) ADD_FAILURE() << loaded.message();
    if (loaded && loaded->set_aside) ADD_FAILURE() << "set aside: " << loaded->set_aside->reason;
    return loaded ? loaded->text : std::nullopt;
}

// googletest builds a new fixture for each test, so no test sees the files of another.
class IndexCommandsTest : public ::testing::Test {
protected:
    // The fixture does not create this folder. A test that writes a file by hand before any
    // command has run must create it first.
    std::filesystem::path data() const { return scratch_ / "data"; }

    // Must stay above app_, whose initializer uses it: members are initialized in the order they
    // are declared.
    ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

TEST_F(IndexCommandsTest, ANewInstallationAnswersDefaultsAndCreatesNoFile) {
    EXPECT_EQ(text_of(load_project_index(app_)), R"({"projects":[]})");
    EXPECT_EQ(text_of(load_autosave(app_)), std::nullopt);
    // Deleting an autosave that is not there succeeds, because delete_autosave takes ENOENT as
    // done.
    EXPECT_TRUE(delete_autosave(app_).ok());
    EXPECT_TRUE(std::filesystem::is_directory(data()));
    // The index lists what the projects folder holds, which it creates empty.
    EXPECT_TRUE(std::filesystem::is_empty(data() / "projects"));
    // The one entry is the projects folder, so neither the loads nor the delete left a
    // projects.json or temp_edit.json behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data()), {}), 1);

    Result<std::string> projects = get_projects_dir(app_);
    ASSERT_TRUE(projects.ok());
    EXPECT_EQ(*projects, (data() / "projects").string());
    EXPECT_TRUE(std::filesystem::is_directory(data() / "projects"));
}

TEST_F(IndexCommandsTest, StoresTheTextsByteForByte) {
    // Any index of the list's shape, with members of its own and odd spacing.
    const std::string index =
        R"({"projects":[{"id":"日本","title":"","video_filename":"v.mp4","chapter_count":1,"step_count":2,)"
        R"("created_at":"c","updated_at":"u","later":true}], "version" : 2})";
    // The bytes survive only because the projects folder is empty and both texts are undamaged.
    // With an archive to add or an entry to drop, the load would return index_text's compact form
    // and the spaces around "version" would be lost. The entry carries every member
    // is_readable_entry asks for; its empty title is enough, as only the type counts.
    for (const std::string& text : {std::string(R"({"projects":[]})"), index}) {
        ASSERT_TRUE(save_project_index(app_, text).ok());
        EXPECT_EQ(text_of(load_project_index(app_)), text);
    }
    // load_autosave checks the bounds and the UTF-8 but does not parse, so a text that is no JSON
    // comes back unchanged. The empty text comes back as an empty string, which differs from the
    // nullopt expected below once the file is deleted.
    for (const std::string& text : {std::string(), std::string(R"({"projects":[{"id":"日本"}]})"),
                                    std::string("not json at all")}) {
        ASSERT_TRUE(save_autosave(app_, text).ok());
        EXPECT_EQ(text_of(load_autosave(app_)), text);
    }
    EXPECT_EQ(testing::tree_snapshot(data()).size(), 3u) << "the index, the autosave and the projects folder";
    ASSERT_TRUE(delete_autosave(app_).ok());
    EXPECT_EQ(text_of(load_autosave(app_)), std::nullopt);
}

TEST_F(IndexCommandsTest, TextsThatCannotBeReadOrAreNotUtf8AreSetAside) {
    // Something the system will not read as a file stands in the way.
    std::filesystem::create_directories(data() / "projects.json" / "x");
    // The inner folder "x" makes the obstacle a folder with content, so the check below can tell
    // that it was moved whole and not replaced by an empty one.
    std::filesystem::create_directories(data() / "temp_edit.json" / "x");
    Result<StoredText> unreadable = load_project_index(app_);
    ASSERT_TRUE(unreadable.ok() && unreadable->set_aside) << unreadable.message();
    EXPECT_EQ(unreadable->set_aside->reason, "not a regular file");
    Result<AutosaveOffer> offer = load_autosave_summary(app_);
    ASSERT_TRUE(offer.ok() && offer->set_aside) << offer.message();
    EXPECT_TRUE(std::filesystem::is_directory(data() / "temp_edit.json.bak" / "x"));
    // With these copies gone, the second half of the test can expect the plain .bak names again.
    std::filesystem::remove_all(data() / "projects.json.bak");
    std::filesystem::remove_all(data() / "temp_edit.json.bak");

    // 0xC3 opens a two-byte character, but "]" cannot continue it. The 13 bytes of {"projects":[
    // fill offsets 0 to 12, so the error is reported at 13. In the autosave, 0xFF can start no
    // character and fails at offset 0.
    write_file(data() / "projects.json", "{\"projects\":[\xc3]}");
    write_file(data() / "temp_edit.json", "\xff");
    Result<StoredText> index = load_project_index(app_);
    ASSERT_TRUE(index.ok() && index->set_aside) << index.message();
    EXPECT_EQ(index->set_aside->reason, "invalid UTF-8 at byte offset 13");
    // The index load puts the empty index in place of the text it set aside, while an autosave set
    // aside leaves no text at all.
    EXPECT_EQ(index->text, R"({"projects":[]})");
    Result<StoredText> autosave = load_autosave(app_);
    ASSERT_TRUE(autosave.ok() && autosave->set_aside) << autosave.message();
    EXPECT_EQ(autosave->set_aside->reason, "invalid UTF-8 at byte offset 0");
    // The copies still hold the broken bytes: setting aside moves the file and repairs nothing.
    EXPECT_EQ(read_file(data() / "projects.json.bak"), "{\"projects\":[\xc3]}");
    EXPECT_EQ(read_file(data() / "temp_edit.json.bak"), "\xff");
}

// Such a file would stall or break every start in the page: it is kept
// aside and the load goes on as if there were none.
TEST_F(IndexCommandsTest, TextsOutOfBoundsAreSetAside) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The first 512 brackets take bytes 0 to 511, so the bracket at byte 512 is the one that opens
    // level 513.
    const std::string too_deep = "the JSON text nests deeper than 512 levels (at byte 512)";
    // Both loads go through the same steps. `none` is the text each answers when it has no usable
    // file: nothing for the autosave, the empty index for the index.
    const struct {
        const char* what;
        const char* file;
        std::function<Result<StoredText>()> load;
        std::optional<std::string> none;
    } loads[] = {
        {"autosave", "temp_edit.json", [&] { return load_autosave(app_); }, std::nullopt},
        {"index", "projects.json", [&] { return load_project_index(app_); }, R"({"projects":[]})"},
    };
    std::filesystem::create_directories(data());
    for (const auto& load : loads) {
        SCOPED_TRACE(load.what);
        const std::filesystem::path file = data() / load.file;
        const std::string bak = std::string(load.file) + ".bak";
        write_file(file, deep);
        Result<StoredText> first = load.load();
        ASSERT_TRUE(first.ok()) << first.message();
        ASSERT_TRUE(first->set_aside);
        EXPECT_EQ(first->text, load.none);
        EXPECT_EQ(first->set_aside->file, load.file);
        EXPECT_EQ(first->set_aside->kept_as, bak);
        EXPECT_EQ(first->set_aside->reason, too_deep);
        EXPECT_EQ(read_file(data() / bak), deep);
        // The bad file is out of the way by now, so this load finds none, and text_of would fail
        // if anything were set aside again.
        EXPECT_EQ(text_of(load.load()), load.none);

        // larger than any text the page takes: never read, and an earlier copy stays
        write_file(file, "");
        // Growing an empty file to one byte past the bound spares the test from building a text of
        // that size in memory.
        std::filesystem::resize_file(file, kMaxJsonBytes + 1);
        Result<StoredText> second = load.load();
        ASSERT_TRUE(second.ok()) << second.message();
        ASSERT_TRUE(second->set_aside);
        // The deep text from the first step still holds the .bak name, so this copy must take the
        // next one.
        EXPECT_EQ(second->set_aside->kept_as, bak + ".2");
        EXPECT_EQ(second->set_aside->reason, "the text is larger than 96 MiB");
        EXPECT_EQ(std::filesystem::file_size(data() / (bak + ".2")), kMaxJsonBytes + 1);
        EXPECT_EQ(read_file(data() / bak), deep);
        EXPECT_EQ(text_of(load.load()), load.none);
    }
}

// The offer at start-up: what the recovery dialog shows, whatever the size
// of the manual, and nothing for a file the page could not parse.
TEST_F(IndexCommandsTest, TheAutosaveIsSummedUpForTheRecoveryOffer) {
    const std::string time = "2025-03-01T09:30:00.000Z";
    // Builds an autosave with one chapter of `steps` steps and the saved time in processed_at.
    // With steps = 2 the ids are "s0" and "s1", with a comma before the second only. Title and
    // time are pasted in unescaped, so they must hold no quote, backslash or control character.
    const auto autosave = [&](const std::string& title, std::size_t steps, const std::string& saved_at) {
        std::string list;
        for (std::size_t s = 0; s < steps; ++s) {
            list += (s ? "," : "") + std::string(R"({"id":"s)") + std::to_string(s) + R"(","actions":["Click"]})";
        }
        return R"({"project_data":{"metadata":{"processed_at":")" + saved_at + R"("},"meta":{"title":")" + title +
               R"("},"chapters":[{"steps":[)" + list + R"(]}]},"app_state":{"session_id":null}})";
    };
    // A case ends in one of three ways: offered, kept aside, or neither, which is the empty file
    // alone. A saved time that is too long costs only the time, not the offer. The case with
    // project_data twice shows that the later one decides: the chapters of the first do not count.
    // An empty list of chapters is still a list, so that manual is offered.
    const struct {
        const char* what;
        std::string text;
        bool offered;
        std::optional<std::string> saved_at;
        bool kept_aside = false;
    } cases[] = {
        {"an ordinary autosave", autosave("手順書😀", 20, time), true, time},
        {"a title of millions of characters", autosave(std::string(3'000'000, 'x'), 1, time), true, time},
        {"a hundred thousand steps", autosave("t", 100'000, time), true, time},
        {"a saved time no clock writes", autosave("t", 1, std::string(100, '9')), true, std::nullopt},
        {"empty", "", false, std::nullopt},
        // Not offered, yet it holds work: kept aside before any autosave could write over it.
        {"cut off", R"({"project_data":{"meta":{"title":"手順書"},"chapters":[{"steps":[{"id":"s1","actions":["Cli)", false,
         std::nullopt, true},
        {"JSON but no object", "[1,2]", false, std::nullopt, true},
        {"project data of the wrong shape", R"({"project_data":[1,2],"app_state":"x"})", false, std::nullopt, true},
        {"project data without chapters", R"({"project_data":{"meta":{"title":"手順書"}}})", false, std::nullopt, true},
        {"chapters that are no list", R"({"project_data":{"chapters":{"0":{}}}})", false, std::nullopt, true},
        {"no project data", R"({"app_state":{"session_id":"s"}})", false, std::nullopt, true},
        {"a later project data without chapters",
         R"({"project_data":{"chapters":[]},"project_data":{"meta":{}}})", false, std::nullopt, true},
        {"a manual of no chapters", R"({"project_data":{"chapters":[]},"app_state":"x"})", true, std::nullopt},
    };
    std::filesystem::create_directories(data());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(data() / "temp_edit.json", c.text);
        Result<AutosaveOffer> offer = load_autosave_summary(app_);
        ASSERT_TRUE(offer.ok()) << offer.message();
        // Both flags are asserted, not just expected, because the branches below read through
        // summary and set_aside.
        ASSERT_EQ(offer->set_aside.has_value(), c.kept_aside);
        ASSERT_EQ(offer->summary.has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ(offer->summary->saved_at, c.saved_at);
        }
        if (c.kept_aside) {
            EXPECT_EQ(offer->set_aside->kept_as, "temp_edit.json.bak");
            EXPECT_FALSE(std::filesystem::exists(data() / "temp_edit.json"));
            // The save creates a new temp_edit.json, and the work set aside must come through it
            // unchanged.
            ASSERT_TRUE(save_autosave(app_, R"({"project_data":{}})").ok());
            EXPECT_EQ(read_file(data() / "temp_edit.json.bak"), c.text);
            // Frees the .bak name for the next case. The `continue` then skips the check that the
            // file is unchanged, since the save has just written another text there.
            std::filesystem::remove(data() / "temp_edit.json.bak");
            continue;
        }
        // The file is the page's to remove: an offer or not, it stays as it was.
        EXPECT_EQ(read_file(data() / "temp_edit.json"), c.text);
    }

    // The length the page measures, in UTF-16 units: three-byte kana, a four-byte emoji as two.
    const std::string text = R"({"project_data":{"chapters":[]},"t":"手順😀"})";
    write_file(data() / "temp_edit.json", text);
    Result<AutosaveOffer> offer = load_autosave_summary(app_);
    ASSERT_TRUE(offer.ok() && offer->summary) << offer.message();
    // The text up to the opening quote of the value is 37 ASCII characters. The two characters of
    // three bytes add one unit each, the emoji two, and the closing quote and brace two: 43 units,
    // where the file has 37 + 6 + 4 + 2 = 49 bytes.
    EXPECT_EQ(offer->summary->text_length, 37u + 2u + 2u + 2u);

    write_file(data() / "temp_edit.json", std::string(100000, '[') + std::string(100000, ']'));
    Result<AutosaveOffer> deep = load_autosave_summary(app_);
    ASSERT_TRUE(deep.ok() && deep->set_aside) << deep.message();
    EXPECT_EQ(deep->set_aside->kept_as, "temp_edit.json.bak");
    EXPECT_FALSE(deep->summary);
    std::filesystem::remove(data() / "temp_edit.json.bak");

    std::filesystem::remove(data() / "temp_edit.json");
    // With no file there is neither a summary nor a copy set aside, the same answer as for an
    // empty file.
    Result<AutosaveOffer> none = load_autosave_summary(app_);
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_FALSE(none->summary || none->set_aside);
}

TEST_F(IndexCommandsTest, FailedReplacementsKeepTheOldFiles) {
    // The extra member "old" tells this index from the one the failing saves try to write.
    const std::string old_index = R"({"projects":[],"old":true})";
    ASSERT_TRUE(save_project_index(app_, old_index).ok());
    ASSERT_TRUE(save_autosave(app_, "old autosave").ok());

    // Both messages come back as one string, joined by a line break. Writing the temporary file
    // still works here, so the failure belongs to the rename stage and each command gives its
    // second message.
    const std::string messages = testing::run_with_renames_refused([&] {
        return save_project_index(app_, R"({"projects":[]})").message() + "\n" +
               save_autosave(app_, "new autosave").message();
    });
    EXPECT_EQ(messages,
              "インデックスファイルの保存に失敗しました: Permission denied (os error 13)\n"
              "オートセーブファイルの保存に失敗しました: Permission denied (os error 13)");
    EXPECT_EQ(text_of(load_project_index(app_)), old_index);
    EXPECT_EQ(text_of(load_autosave(app_)), "old autosave");

    // A temporary file that cannot be written fails before the target is touched.
    const std::string write_messages = testing::run_with_file_size_limit(4, [&] {
        // The texts are 15 and 12 bytes long, over the limit of 4, so the write stage fails and
        // each command gives its first message.
        return save_project_index(app_, R"({"projects":[]})").message() + "\n" + save_autosave(app_, "new autosave").message();
    });
    EXPECT_EQ(write_messages,
              "一時ファイルの書き込みに失敗しました: File too large (os error 27)\n"
              "オートセーブの書き込みに失敗しました: File too large (os error 27)");
    EXPECT_EQ(read_file(data() / "projects.json"), old_index);
    EXPECT_EQ(read_file(data() / "temp_edit.json"), "old autosave");
    // The three entries are the index, the autosave and the projects folder.
    EXPECT_EQ(testing::tree_snapshot(data()).size(), 3u) << "no temporary file is left";
}

TEST_F(IndexCommandsTest, DeletingAnAutosaveThatCannotBeRemovedFails) {
    // On Linux, unlink refuses a folder with EISDIR. Unlike ENOENT, that error is reported.
    std::filesystem::create_directories(data() / "temp_edit.json" / "x");
    EXPECT_EQ(delete_autosave(app_).message(),
              "オートセーブファイルの削除に失敗しました: Is a directory (os error 21)");
}

// Every command that works in the data folder reports a folder it cannot
// find or create with the message of the folder it needed.
TEST_F(IndexCommandsTest, DataFolderFailuresNameTheFolder) {
    // The commands return different result types, so each is wrapped to give only its message. The
    // names matter: the expected text below is chosen by them.
    const std::vector<std::pair<const char*, std::function<std::string(const AppHandle&)>>> commands = {
        {"get_projects_dir", [](const AppHandle& a) { return get_projects_dir(a).message(); }},
        {"load_project_index", [](const AppHandle& a) { return load_project_index(a).message(); }},
        {"save_project_index", [](const AppHandle& a) { return save_project_index(a, "").message(); }},
        {"load_autosave", [](const AppHandle& a) { return load_autosave(a).message(); }},
        {"load_autosave_summary", [](const AppHandle& a) { return load_autosave_summary(a).message(); }},
        {"save_autosave", [](const AppHandle& a) { return save_autosave(a, "").message(); }},
        {"delete_autosave", [](const AppHandle& a) { return delete_autosave(a).message(); }},
        {"save_project", [](const AppHandle& a) { return save_project(a, "p", "", "", {}).message(); }},
        {"load_project", [](const AppHandle& a) { return load_project(a, "p").message(); }},
        {"delete_project", [](const AppHandle& a) { return delete_project(a, "p").message(); }},
        {"export_project", [](const AppHandle& a) { return export_project(a, "p", "/x").message(); }},
    };
    AppHandle no_home;
    no_home.data_dir_error = "home folder not found";
    AppHandle blocked = app_;
    // A plain file at the data folder's path means that neither the folder nor anything below it
    // can be created.
    write_file(data(), "a file where the data folder should be");

    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        EXPECT_EQ(command(no_home), "アプリデータディレクトリの取得に失敗しました: home folder not found");
        // The index and autosave commands ask for a path in the data folder first and fail there.
        // load_project_index and save_project_index also need the projects folder, but only after
        // the index path, so swapping those two steps could change the message. The remaining
        // commands are expected to name the projects folder.
        const bool uses_projects_folder = std::string(name).find("project_index") == std::string::npos &&
                                          std::string(name).find("autosave") == std::string::npos;
        EXPECT_EQ(command(blocked), std::string(uses_projects_folder
                                                    ? "プロジェクトディレクトリの作成に失敗しました"
                                                    : "アプリデータディレクトリの作成に失敗しました") +
                                        ": Not a directory (os error 20)");
    }
}

}  // namespace
}  // namespace qv::projects
