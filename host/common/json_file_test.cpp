/*
 * Runs the reader over files made on the spot, from a missing one to one a byte over the size
 * limit, and checks the state and the exact text. Each row brings a function that prepares its
 * path, so a row may leave it absent or put a folder, FIFO or link there. A second test renames
 * one path aside again and again and looks at the names the copies get.
 */
#include "common/json_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/regular_file.h"
#include "common/testing/scratch_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using State = JsonFileRead::State;

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonFile, ReadsWithinTheBoundsOfAnImportedProject) {
    testing::ScratchFolder scratch;
    // The opening bracket, the spaces and the three bytes of "1]\n" make 1 + (kMaxJsonBytes - 4) +
    // 3, exactly kMaxJsonBytes.
    const std::string at_the_limits = "[" + std::string(kMaxJsonBytes - 4, ' ') + "1]\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        State state;
        std::string text;
    };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, State::missing, ""},
        {"an ordinary text", [](const fs::path& p) { testing::write_file(p, R"({"a":[1]})"); }, State::read,
         R"({"a":[1]})"},
        {"as deep as allowed", [](const fs::path& p) { testing::write_file(p, nested(kMaxJsonDepth)); }, State::read,
         nested(kMaxJsonDepth)},
        {"as large as allowed", [&](const fs::path& p) { testing::write_file(p, at_the_limits); }, State::read,
         at_the_limits},
        {"one level too deep", [](const fs::path& p) { testing::write_file(p, nested(kMaxJsonDepth + 1)); },
         State::out_of_bounds, "the JSON text nests deeper than 512 levels (at byte 512)"},
        // sparse: refused from its size, so no test writes the bytes
        {"one byte too large", [](const fs::path& p) {
             // truncate needs an existing file, so an empty one is made first and then extended by
             // a hole.
             testing::write_file(p, "");
             ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(kMaxJsonBytes + 1)), 0);
         },
         State::out_of_bounds, "the text is larger than 96 MiB"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, State::failed, kNotRegularFile},
        {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, State::failed,
         kNotRegularFile},
        {"a link to an ordinary text", [&](const fs::path& p) {
             // The link leads to a valid JSON text, so the link itself must be what causes the
             // refusal.
             testing::write_file(scratch / "elsewhere.json", "{}");
             fs::create_symlink(scratch / "elsewhere.json", p);
         },
         State::failed, kNotRegularFile},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs its own path: a folder or link left by one would stand in the way of the
        // next.
        const fs::path file = scratch / ("file" + std::to_string(n++) + ".json");
        c.make(file);
        const JsonFileRead read = read_json_file(file);
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.text, c.text);
    }
}

TEST(JsonFile, SetsAsideWithoutReplacingAnEarlierCopy) {
    testing::ScratchFolder scratch;
    const fs::path file = scratch / "temp_edit.json";
    for (const char* content : {"first", "second", "third"}) {
        // The round before moved the file away, so each round creates it anew and meets one more
        // earlier copy.
        testing::write_file(file, content);
        ASSERT_TRUE(set_aside(file).ok());
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testing::read_file(scratch / "temp_edit.json.bak"), "first");
    EXPECT_EQ(testing::read_file(scratch / "temp_edit.json.bak.2"), "second");
    EXPECT_EQ(testing::read_file(scratch / "temp_edit.json.bak.3"), "third");
    // The third round left no file to rename, and the missing source ends the search at once
    // although ".bak" is taken.
    EXPECT_EQ(set_aside(file).message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv
