#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "projects/project_commands.h"
#include "projects/testing/refused_rename.h"
#include "projects/testing/scratch.h"
#include "projects/testing/zip_layout.h"
#include "projects/zip_writer.h"

namespace qv::projects {
namespace {

using testing::ScratchFolder;
using testing::read_file;
using testing::write_file;

class SaveProjectTest : public ::testing::Test {
protected:
    std::filesystem::path archive(const std::string& id = "p1") const {
        return scratch_ / "data" / "projects" / (id + ".qvproj");
    }
    // A screenshot file in a stand-in session folder.
    std::string screenshot(const std::string& image_id, const std::string& bytes) {
        std::filesystem::create_directories(scratch_ / "shots");
        std::filesystem::path path = scratch_ / "shots" / (image_id + ".png");
        write_file(path, bytes);
        return path.string();
    }
    std::vector<std::string> entry_names(const std::string& id = "p1") const {
        std::vector<std::string> names;
        for (const auto& entry : testing::read_zip_layout(read_file(archive(id))).entries) {
            names.push_back(entry.central.name);
        }
        return names;
    }

    ScratchFolder scratch_;
    AppHandle app_ = testing::app_in(scratch_);
};

std::uint32_t stamp_value(std::uint16_t date, std::uint16_t time) {
    return static_cast<std::uint32_t>(date) << 16 | time;
}

TEST_F(SaveProjectTest, WritesTheExactLayout) {
    const std::vector<ImageEntry> images = {
        {"img_0001", screenshot("img_0001", "main-bytes"), false},
        {"img_0001_c1", screenshot("img_0001_c1", "candidate-bytes"), true},
        {"画像1", screenshot("画像1", "unicode-bytes"), false},
    };
    // Neither the source's mode nor its time may leak into the archive.
    std::filesystem::permissions(images[0].source_path, std::filesystem::perms(0755));
    std::filesystem::last_write_time(images[1].source_path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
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
    const Expected expected[] = {
        {"project.json", 8, false, ""},
        {"meta.json", 8, false, ""},
        {"images/main/img_0001.png", 0, false, "main-bytes"},
        {"images/candidates/img_0001_c1.png", 0, false, "candidate-bytes"},
        {"images/main/画像1.png", 0, true, "unicode-bytes"},
    };
    ASSERT_EQ(layout.entries.size(), std::size(expected));
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        const testing::ZipLayoutEntry& entry = layout.entries[i];
        SCOPED_TRACE(expected[i].name);
        for (const testing::ZipHeaderFields* header : {&entry.central, &entry.local}) {
            EXPECT_EQ(header->name, expected[i].name);
            EXPECT_EQ(header->method, expected[i].method);
            EXPECT_EQ((header->flags & 0x0800) != 0, expected[i].utf8_flag);
            EXPECT_EQ(header->flags & 0x0001, 0) << "encrypted";
            EXPECT_EQ(header->extra_length, 0) << "extra fields";
            const std::uint32_t stamp = stamp_value(header->dos_date, header->dos_time);
            EXPECT_GE(stamp, stamp_value(before.date, before.time));
            EXPECT_LE(stamp, stamp_value(after.date, after.time));
        }
        EXPECT_EQ(entry.comment_length, 0);
        EXPECT_EQ(entry.external_attributes, 0100644u << 16);
        if (expected[i].method == 0) {
            EXPECT_EQ(entry.central.size, expected[i].stored_bytes.size());
            EXPECT_EQ(entry.central.compressed_size, entry.central.size);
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
    const std::string missing = (scratch_ / "shots" / "gone.png").string();
    const std::string in_missing_folder = (scratch_ / "emptied" / "img_0002.png").string();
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto saved = save_project(app_, "p1", "{}", "{}", c.images);
        ASSERT_TRUE(saved.ok()) << saved.message();
        EXPECT_EQ(nlohmann::ordered_json(*saved).dump(), c.expected_reply);
        std::vector<std::string> names = {"project.json", "meta.json"};
        names.insert(names.end(), c.expected_names.begin(), c.expected_names.end());
        EXPECT_EQ(entry_names(), names);
    }
}

TEST_F(SaveProjectTest, FailedSavesKeepThePreviousArchive) {
    ASSERT_TRUE(save_project(app_, "p1", "old", "{}", {}).ok());
    const std::string old_archive = read_file(archive());
    const std::string shot = screenshot("x", "x-bytes");
    const std::string unreadable = screenshot("locked", "locked-bytes");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root reads a mode-000 file anyway
    const std::filesystem::path fifo = scratch_ / "shots" / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to itself is there but never opens, for root too.
    const std::filesystem::path loop = scratch_ / "shots" / "loop.png";
    std::filesystem::create_symlink(loop, loop);

    struct Case {
        const char* what;
        std::vector<ImageEntry> images;
        std::string expected_message;
    };
    std::vector<Case> cases = {
        {"a step's own image is a folder",
         {{"img_0003", (scratch_ / "shots").string(), false}},
         "画像の読み込みに失敗しました: img_0003: not a regular file"},
        {"a candidate is a FIFO, which must not block the save",
         {{"x", shot, false}, {"c1", fifo.string(), true}},
         "画像の読み込みに失敗しました: c1: not a regular file"},
        {"a step's own image never opens",
         {{"x", shot, false}, {"loop", loop.string(), false}},
         "画像の読み込みに失敗しました: loop: Too many levels of symbolic links (os error 40)"},
        {"the same image twice",
         {{"x", shot, true}, {"x", shot, true}},
         "画像ZIPエントリの作成に失敗しました: File already exists"},
    };
    if (!root) {
        cases.push_back({"a step's own image cannot be read", {{"x", shot, false}, {"locked", unreadable, false}},
                         "画像の読み込みに失敗しました: locked: Permission denied (os error 13)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto saved = save_project(app_, "p1", "new", "{}", c.images);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.message(), c.expected_message);
        EXPECT_EQ(read_file(archive()), old_archive);
    }
}

TEST_F(SaveProjectTest, RefusedRenameKeepsThePreviousArchive) {
    ASSERT_TRUE(save_project(app_, "p1", "old", "{}", {}).ok());
    const std::string old_archive = read_file(archive());

    const std::string message = testing::run_with_renames_refused([&] {
        return save_project(app_, "p1", "new", "{}", {}).error().message;
    });
    EXPECT_EQ(message, "プロジェクトファイルの保存に失敗しました: Permission denied (os error 13)");
    EXPECT_EQ(read_file(archive()), old_archive);
}

TEST_F(SaveProjectTest, RejectsAnInvalidProjectIdBeforeTouchingAnything) {
    for (const char* id : {"a_b", "a.b", "../x", "a b"}) {
        auto saved = save_project(app_, id, "{}", "{}", {});
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.message(), "不正なプロジェクトIDです");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "data"));
}

}  // namespace
}  // namespace qv::projects
