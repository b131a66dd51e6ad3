/*
 * Checks that the list of projects in projects.json is made good from the saved archives when it
 * is damaged or leaves some out. The fixture saves three projects into a scratch data folder; a
 * test then overwrites the index or plants archive files directly, and reads the outcome through
 * load_project_index or from disk. The archives decide which ids are listed, while an entry that
 * still reads keeps its own values. Ids are compared in order, not as a set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "projects/project_commands.h"
#include "projects/testing/scratch.h"

namespace qv::projects {
namespace {

using nlohmann::json;
using testing::read_file;
using testing::write_file;

// Written into the metadata of each generated document; a rebuilt entry must carry it as both
// created_at and updated_at.
constexpr char kSaved[] = "2025-02-03T04:05:06.789Z";

// Gives each chapter one empty step, so the two counts of a rebuilt entry are equal: 2 chapters
// must come back as chapter_count 2 and step_count 2. An empty title still yields the file name
// ".mp4".
std::string project_document(const std::string& title, int chapters) {
    json document{{"metadata", {{"processed_at", kSaved}, {"video_info", {{"filename", title + ".mp4"}}}}},
                  {"meta", {{"title", title}}},
                  {"chapters", json::array()}};
    for (int c = 0; c < chapters; ++c) document["chapters"].push_back({{"steps", json::array({json::object()})}});
    return document.dump();
}

class IndexRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [id, title] : kProjects) {
            ASSERT_TRUE(save_project(app_, id, project_document(title, 2), "{}", {}).ok());
        }
    }
    std::filesystem::path data() const { return scratch_ / "data"; }

    // The ids the index lists, in its order, and its entries by id.
    json loaded_index() {
        Result<StoredText> index = load_project_index(app_);
        EXPECT_TRUE(index.ok()) << index.message();
        return index && index->text ? json::parse(*index->text) : json();
    }
    static std::vector<std::string> ids(const json& index) {
        std::vector<std::string> out;
        for (const json& entry : index["projects"]) out.push_back(entry["id"]);
        return out;
    }

    // In id order, which is the order rebuilt entries are expected in. The empty title is there
    // for the "Untitled" fallback.
    const std::vector<std::pair<std::string, std::string>> kProjects = {
        {"1b-a", "手順書A"}, {"2c-b", "手順書B"}, {"3d-c", ""}};
    testing::ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

// However the index was damaged, it is kept as it was, every saved project
// is listed again from its own archive, and the next save goes through.
TEST_F(IndexRebuildTest, ADamagedIndexIsKeptAsideAndEveryProjectListedAgain) {
    // Its counts and dates differ from what the archive of 2c-b holds (9 against 2, 2020 against
    // 2025), so an entry rebuilt from the archive cannot pass for one that was kept.
    const json good_entry{{"id", "2c-b"},     {"title", "kept title"},  {"video_filename", ""},
                          {"chapter_count", 9}, {"step_count", 9},      {"created_at", "2020-01-01T00:00:00.000Z"},
                          {"updated_at", "2020-01-01T00:00:00.000Z"}};
    const struct {
        const char* what;
        // A std::string rather than a char pointer, because the binary case begins with a NUL byte
        // and would read as empty.
        std::string text;
        const char* reason;  // its start
        std::vector<std::string> kept_entries;
    } cases[] = {
        {"cut off in the middle of a text", R"({"projects":[{"id":"1b-a","title":"手順)", "it is not JSON: ", {}},
        {"a map where the list goes", R"({"projects":{"1b-a":{"title":"x"}}})", "it is not an object with", {}},
        {"a list at the top", R"([{"id":"1b-a"}])", "it is not an object with", {}},
        {"entries of the wrong type", R"({"projects":[1,"1b-a",null,[]]})", "4 of its 4 entries", {}},
        {"an entry with members of the wrong type",
         R"({"projects":[)" + good_entry.dump() + R"(,{"id":"1b-a","title":7,"step_count":"x"}]})",
         "1 of its 2 entries", {"2c-b"}},
        {"an empty file", "", "it is not JSON: ", {}},
        {"binary bytes", std::string("\x00\x01\xfe\xff\x89PNG", 8), "invalid UTF-8", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copy set aside in the previous round, so the name and bytes checked below
        // come from this one.
        std::filesystem::remove_all(data() / "projects.json.bak");
        write_file(data() / "projects.json", c.text);

        Result<StoredText> loaded = load_project_index(app_);
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        ASSERT_TRUE(loaded->set_aside && loaded->text);
        EXPECT_EQ(loaded->set_aside->kept_as, "projects.json.bak");
        EXPECT_EQ(loaded->set_aside->reason.rfind(c.reason, 0), 0u) << loaded->set_aside->reason;
        EXPECT_EQ(read_file(data() / "projects.json.bak"), c.text);
        const json index = json::parse(*loaded->text);
        // Entries that still read come first, then the missing ids in id order: the case that
        // keeps 2c-b expects 2c-b, 1b-a, 3d-c.
        std::vector<std::string> expected = c.kept_entries;
        for (const auto& [id, title] : kProjects) {
            if (std::find(expected.begin(), expected.end(), id) == expected.end()) expected.push_back(id);
        }
        EXPECT_EQ(ids(index), expected);
        for (const json& entry : index["projects"]) {
            if (entry["id"] == "2c-b" && !c.kept_entries.empty()) {
                EXPECT_EQ(entry, good_entry) << "a readable entry stays as it was";
                continue;
            }
            const std::string id = entry["id"];
            const std::string title = std::find_if(kProjects.begin(), kProjects.end(), [&](auto& p) { return p.first == id; })->second;
            // For 3d-c the title falls back to "Untitled", but the file name stays ".mp4", as
            // project_document wrote it.
            EXPECT_EQ(entry, (json{{"id", id}, {"title", title.empty() ? "Untitled" : title},
                                   {"video_filename", title + ".mp4"}, {"chapter_count", 2}, {"step_count", 2},
                                   {"created_at", kSaved}, {"updated_at", kSaved}}));
        }

        // The page's save: the archive, then the index it read with the new entry.
        ASSERT_TRUE(save_project(app_, "4e-d", project_document("new", 1), "{}", {}).ok());
        json saved = index;
        // The dates "t" and the empty file name differ from what the new archive says, so the
        // equality below shows that a save keeps the page's entry and does not rebuild it.
        saved["projects"].insert(saved["projects"].begin(), json{{"id", "4e-d"}, {"title", "new"},
                                                                 {"video_filename", ""}, {"chapter_count", 1},
                                                                 {"step_count", 1}, {"created_at", "t"}, {"updated_at", "t"}});
        ASSERT_TRUE(save_project_index(app_, saved.dump()).ok());
        EXPECT_EQ(loaded_index(), saved);
        EXPECT_EQ(read_file(data() / "projects.json.bak"), c.text) << "never written over";
        ASSERT_TRUE(delete_project(app_, "4e-d").ok());
    }
}

// A sound index that misses a saved project (an earlier build lost its
// entry) lists it again; one the page writes without a project whose archive
// is still there gets it back. Deleting the archive is what takes it away.
TEST_F(IndexRebuildTest, AnIndexNeverListsFewerProjectsThanAreSaved) {
    // Valid JSON of the right shape with an empty list: nothing is damaged, so no .bak may appear.
    write_file(data() / "projects.json", R"({"projects":[]})");
    EXPECT_EQ(ids(loaded_index()), (std::vector<std::string>{"1b-a", "2c-b", "3d-c"}));
    EXPECT_FALSE(std::filesystem::exists(data() / "projects.json.bak"));

    ASSERT_TRUE(save_project_index(app_, R"({"projects":[]})").ok());
    // Read from disk, because load_project_index would add missing entries itself and hide whether
    // the save had done so.
    EXPECT_EQ(ids(json::parse(read_file(data() / "projects.json"))), (std::vector<std::string>{"1b-a", "2c-b", "3d-c"}));

    ASSERT_TRUE(delete_project(app_, "2c-b").ok());
    json index = loaded_index();
    index["projects"].erase(1);
    ASSERT_TRUE(save_project_index(app_, index.dump()).ok());
    EXPECT_EQ(ids(loaded_index()), (std::vector<std::string>{"1b-a", "3d-c"}));

    // An archive that cannot be read is listed all the same, to be exported or deleted.
    write_file(data() / "projects" / "5f-e.qvproj", "not a zip");
    // Neither this file nor the .tmp below may show up in the list; the unreadable 5f-e still
    // does, with a step count of 0.
    write_file(data() / "projects" / "not_an_id.qvproj", "");
    write_file(data() / "projects" / "6a-f.qvproj.tmp", "");
    const json listed = loaded_index();
    EXPECT_EQ(ids(listed), (std::vector<std::string>{"1b-a", "3d-c", "5f-e"}));
    EXPECT_EQ(listed["projects"][2]["title"], "Untitled");
    EXPECT_EQ(listed["projects"][2]["step_count"], 0);
}

}  // namespace
}  // namespace qv::projects
