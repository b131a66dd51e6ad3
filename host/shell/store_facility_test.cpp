/*
 * Drives StoreFacility through dispatch, as the page does, and checks both the JSON replies and
 * the files left on disk. Each test works in a scratch folder: it loads a store, takes the rid
 * from the reply and uses it for the commands that follow. The damage tests first plant files,
 * then check that their content survives under another name or in place.
 */
#include "shell/store_facility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/json_file.h"
#include "common/testing/scratch_folder.h"

namespace fs = std::filesystem;
using qv::shell::IpcPayload;
using qv::shell::IpcReply;
using qv::shell::StoreFacility;

namespace {

// Only the args of the payload are filled in, as dispatch reads nothing else from it.
IpcReply call(StoreFacility& store, const std::string& command, nlohmann::json args) {
    IpcPayload payload;
    payload.args = std::move(args);
    return store.dispatch(command, payload);
}

// A file that cannot be opened gives an empty string, so only a comparison with some text proves
// that the file is there.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(StoreFacility, WritesOneObjectWithTwoSpaceIndent) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    StoreFacility store(dir);
    IpcReply loaded = call(store, "load", {{"path", "settings.json"}});
    ASSERT_EQ(loaded.kind, IpcReply::Kind::json);
    const auto rid = nlohmann::json::parse(loaded.json_text);
    // There is no file yet, so the load opened an empty store and the key is reported as absent.
    EXPECT_EQ(call(store, "get", {{"rid", rid}, {"key", "app_settings"}}).json_text, "[null,false]");
    call(store, "set", {{"rid", rid}, {"key", "app_settings"}, {"value", {{"language", "ja"}}}});
    ASSERT_EQ(call(store, "save", {{"rid", rid}}).kind, IpcReply::Kind::json);
    EXPECT_EQ(slurp(dir / "settings.json"), "{\n  \"app_settings\": {\n    \"language\": \"ja\"\n  }\n}");
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

    // A second facility has nothing in memory, so the value it returns must have come from the
    // file.
    StoreFacility reopened(dir);
    auto rid2 = nlohmann::json::parse(call(reopened, "load", {{"path", "settings.json"}}).json_text);
    EXPECT_EQ(call(reopened, "get", {{"rid", rid2}, {"key", "app_settings"}}).json_text,
              R"([{"language":"ja"},true])");
}

// Each damaged file goes aside under a name of its own; none replaces an
// earlier copy.
TEST(StoreFacility, DamagedFileIsKeptAsideAndReported) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    // Well-formed JSON that is refused for its depth alone. The limit is 512 levels, so the 513th
    // bracket is the one too many; counted from zero it stands at byte 512, the position in the
    // message.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The cases share one folder and build on each other: the first copy takes .bak, which leaves
    // .bak.2 and .bak.3 for the next two. Changing their order changes the expected names.
    const struct {
        const char* what;
        std::string content;
        std::string message;
        const char* reason;
        const char* kept_as;
    } cases[] = {
        {"not JSON", "{ not json", "failed to parse store settings.json", "it is not a JSON object", "settings.json.bak"},
        {"too deep", deep, "failed to parse store settings.json: the JSON text nests deeper than 512 levels (at byte 512)",
         "the JSON text nests deeper than 512 levels (at byte 512)", "settings.json.bak.2"},
        {"too large", "", "failed to parse store settings.json: the text is larger than 96 MiB",
         "the text is larger than 96 MiB", "settings.json.bak.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "settings.json") << c.content;
        // Empty content marks the case that is too large. The file is stretched to one byte over
        // the limit, which spares the test from building that much text.
        if (c.content.empty()) fs::resize_file(dir / "settings.json", qv::kMaxJsonBytes + 1);
        // A new facility for each round, because the one before has settings.json open and would
        // answer with its rid without reading the file.
        StoreFacility store(dir);
        IpcReply first = call(store, "load", {{"path", "settings.json"}});
        ASSERT_EQ(first.kind, IpcReply::Kind::json);
        // The whole object is compared, so a missing or additional member fails the test.
        const nlohmann::json expected = {
            {"set_aside", {{"file", "settings.json"}, {"kept_as", c.kept_as}, {"reason", c.reason}}},
            {"error", c.message + " (kept as " + c.kept_as + ")"},
        };
        EXPECT_EQ(nlohmann::json::parse(first.json_text), expected);
        // The size shows that the entire file was kept, including the one that was refused for its
        // length.
        EXPECT_EQ(fs::file_size(dir / c.kept_as), c.content.empty() ? qv::kMaxJsonBytes + 1 : c.content.size());
        // The damaged file is out of the way by now, so the same load finds nothing and opens an
        // empty store.
        EXPECT_TRUE(nlohmann::json::parse(call(store, "load", {{"path", "settings.json"}}).json_text).is_number());
    }
    // The first copy still has its text after two more files went aside.
    EXPECT_EQ(slurp(dir / "settings.json.bak"), "{ not json");
}

// With no name free to keep it under, a damaged file stays where it is and
// no store is opened over it.
TEST(StoreFacility, DamagedFileThatCannotBeKeptAsideIsLeftInPlace) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "settings.json") << "{ not json";
    std::ofstream(dir / "settings.json.bak") << "";
    // Together with .bak, the numbers 2 to 1000 make a thousand names, all of them taken.
    for (int copy = 2; copy <= 1000; ++copy) std::ofstream(dir / ("settings.json.bak." + std::to_string(copy))) << "";
    StoreFacility store(dir);
    // The second attempt must get the same answer: a failed load leaves no open store behind that
    // could supply a rid.
    for (int attempt = 0; attempt < 2; ++attempt) {
        IpcReply reply = call(store, "load", {{"path", "settings.json"}});
        ASSERT_EQ(reply.kind, IpcReply::Kind::json);
        const nlohmann::json expected = {
            {"left_in_place", {{"file", "settings.json"}, {"reason", "it is not a JSON object"}}},
            {"error", "failed to parse store settings.json (could not keep a copy: a thousand earlier copies are in the way)"},
        };
        EXPECT_EQ(nlohmann::json::parse(reply.json_text), expected);
    }
    // With no store open there is nothing to flush, so the damaged text must still be there.
    store.flush_all();
    EXPECT_EQ(slurp(dir / "settings.json"), "{ not json");
}

// Content the page cannot use goes aside on its word, like a damaged file,
// so no later save writes over it.
TEST(StoreFacility, ContentThePageCannotUseIsKeptAsideOnRequest) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    // A proper JSON object, so the load itself accepts it; only the page can tell that the
    // preferences have the wrong shape.
    const std::string stored = R"({"app_settings":{"preferences":"en"}})";
    // This copy holds the first name, so the file has to go to .bak.2.
    std::ofstream(dir / "settings.json.bak") << "an earlier copy";
    std::ofstream(dir / "settings.json") << stored;
    StoreFacility store(dir);
    const auto rid = nlohmann::json::parse(call(store, "load", {{"path", "settings.json"}}).json_text);

    IpcReply kept = call(store, "set_aside", {{"rid", rid}, {"reason", "preferences is no object"}});
    ASSERT_EQ(kept.kind, IpcReply::Kind::json) << kept.json_text;
    // Compared as text, which also fixes the order of the members.
    EXPECT_EQ(kept.json_text,
              R"({"set_aside":{"file":"settings.json","kept_as":"settings.json.bak.2","reason":"preferences is no object"}})");
    EXPECT_EQ(slurp(dir / "settings.json.bak.2"), stored);
    EXPECT_EQ(slurp(dir / "settings.json.bak"), "an earlier copy");
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    // The rid outlives the move and now leads to an empty store.
    EXPECT_EQ(call(store, "get", {{"rid", rid}, {"key", "app_settings"}}).json_text, "[null,false]");
    store.flush_all();
    EXPECT_FALSE(fs::exists(dir / "settings.json")) << "nothing to write until the page sets something";

    call(store, "set", {{"rid", rid}, {"key", "app_settings"}, {"value", 1}});
    ASSERT_EQ(call(store, "save", {{"rid", rid}}).kind, IpcReply::Kind::json);
    // The save wrote a new settings.json and left the kept copy alone.
    EXPECT_EQ(slurp(dir / "settings.json.bak.2"), stored);

    // With no file left to keep, nothing is reported as kept.
    fs::remove(dir / "settings.json");
    IpcReply none = call(store, "set_aside", {{"rid", rid}, {"reason", "again"}});
    ASSERT_EQ(none.kind, IpcReply::Kind::error);
    // Only the start of the message is compared, as the cause after the colon comes from
    // elsewhere. The text of an error reply is a JSON string, so it is parsed first.
    EXPECT_EQ(nlohmann::json::parse(none.json_text).get<std::string>().rfind("failed to keep store settings.json aside: ", 0), 0u);
}

TEST(StoreFacility, NamesMayNotClimbOutOfTheDataFolder) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    StoreFacility store(dir);
    // In turn: a step up, an absolute path, a path that goes down once and up twice, and no name.
    for (const char* name : {"../settings.json", "/etc/passwd", "a/../../b.json", ""}) {
        EXPECT_EQ(call(store, "load", {{"path", name}}).kind, IpcReply::Kind::error) << name;
    }
    // The subfolder does not exist, and a load does not need it; save is what creates folders.
    EXPECT_EQ(call(store, "load", {{"path", "sub/settings.json"}}).kind, IpcReply::Kind::json);
}

TEST(StoreFacility, FlushAtExitWritesUnsavedChanges) {
    qv::testing::ScratchFolder scratch("qv-store");
    const fs::path& dir = scratch.path();
    StoreFacility store(dir);
    auto rid = nlohmann::json::parse(call(store, "load", {{"path", "s.json"}}).json_text);
    call(store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    // A set changes memory only, so no file may appear before the flush.
    EXPECT_FALSE(fs::exists(dir / "s.json"));
    store.flush_all();
    EXPECT_EQ(slurp(dir / "s.json"), "{\n  \"k\": 1\n}");
}
