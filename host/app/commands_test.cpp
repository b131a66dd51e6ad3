/*
 * Drives the page commands through invoke_handler with two live worker pools and a temporary data
 * folder, and checks the replies that come back. A hand-kept table of commands and argument kinds
 * is compared with command_table() and also generates the malformed requests, so both must change
 * together. The fixture sets up the account state first and then turns each reply callback into a
 * future a test can wait on. Where a command would start FFmpeg, a small shell script stands in
 * for it, and what the script logs shows whether and how it was started.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>

#include "account/token_store.h"
#include "app/setup.h"
#include "media/media_commands.h"
#include "media/process_run.h"
#include "media/test_support.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The argument kinds of the page commands: a value each takes, and one of
// another JSON type that it must refuse. A path, an id and a list of ids
// are strings that name a file or folder.
enum class Kind { string, path, id, number, u32, i64, numbers, strings, ids, bytes, image_entries, pictures };

// Passes the argument check for its kind and no more. A body given "x" as a path or an id may
// still fail, so tests that use these values look at argument errors and not at a command's
// success.
json good_value(Kind kind) {
    switch (kind) {
    case Kind::string:
    case Kind::path:
    case Kind::id: return "x";
    case Kind::number: return 1.5;
    case Kind::u32: return 3;
    case Kind::i64: return 5;
    case Kind::numbers: return json::array({1.5});
    case Kind::strings:
    case Kind::ids: return json::array({"a"});
    case Kind::bytes: return json::array({1, 2});
    case Kind::image_entries: return json::array();
    case Kind::pictures: return json::array();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new Kind lacks a case.
    return nullptr;
}

// Near misses rather than wholly foreign values: -1 for an unsigned number, 1.5 for an integer,
// 256 for a byte whose largest value is 255, an image entry of two elements where a full one has
// three. Lists are wrong in an element and not in the list itself, so the elements have to be
// checked too.
json bad_value(Kind kind) {
    switch (kind) {
    case Kind::string:
    case Kind::path:
    case Kind::id: return 5;
    case Kind::number: return "1.5";
    case Kind::u32: return -1;
    case Kind::i64: return 1.5;
    case Kind::numbers: return json::array({"1"});
    case Kind::strings:
    case Kind::ids: return json::array({1});
    case Kind::bytes: return json::array({256});
    case Kind::image_entries: return json::array({json::array({"id", "path"})});
    case Kind::pictures: return json::array({json{{"token", "t"}}});
    }
    return nullptr;
}

// The key as the page spells it in the request, and the kind that picks the sample values and
// decides whether the path and id checks apply.
struct Arg {
    const char* key;
    Kind kind;
};

// The order of args matters: the first test expects the missing keys to be reported in exactly
// this order.
struct CommandRow {
    const char* name;
    CommandClass command_class;
    std::vector<Arg> args;
};

// What the page relies on: every command, its class and its arguments in
// the order they are taken.
const std::vector<CommandRow>& expected_table() {
    using enum Kind;
    using enum CommandClass;
    // Rows stand in the same order as command_table(), since the two are compared index by index.
    // Only arguments a command cannot go without belong here, because each listed key must produce
    // a missing-key error when left out; maxBytes, which a later test sends to read_file_binary,
    // is therefore not listed. Being static, the rows are built once and the returned reference
    // stays valid.
    static const std::vector<CommandRow> rows = {
        {"probe_video", async, {{"path", path}}},
        {"extract_audio", async,
         {{"videoPath", path}, {"sessionId", id}, {"trimStartSec", number}, {"trimEndSec", number}}},
        {"create_light_video", async,
         {{"videoPath", path}, {"sessionId", id}, {"trimStartSec", number}, {"trimEndSec", number}}},
        {"read_recording_end", async, {{"videoPath", path}, {"trimStartSec", number}, {"trimEndSec", number}}},
        {"remove_analysis_media", async, {{"sessionId", id}}},
        {"extract_screenshots", async,
         {{"videoPath", path}, {"sessionId", id}, {"timestamps", numbers}, {"imageIds", ids}}},
        {"select_stable_frames", async,
         {{"videoPath", path}, {"timestamps", numbers}, {"rangeSec", number}, {"numCandidates", u32}}},
        {"crop_image", async,
         {{"sessionId", id}, {"imageId", id}, {"x", u32}, {"y", u32}, {"width", u32}, {"height", u32}}},
        {"copy_image_to_session", async, {{"sourcePath", path}, {"sessionId", id}}},
        {"list_screenshots", async, {{"sessionId", id}}},
        {"read_screenshot_base64", async, {{"sessionId", id}, {"imageId", id}}},
        {"read_screenshot_bytes", async, {{"sessionId", id}, {"imageId", id}}},
        {"read_screenshot_headers", async, {{"sessionId", id}, {"imageIds", ids}}},
        {"write_screenshot_base64", async, {{"sessionId", id}, {"dataUrl", string}}},
        {"auth_send_code", async, {{"email", string}}},
        {"auth_verify_code", async, {{"email", string}, {"code", string}}},
        {"auth_logout", async, {}},
        {"auth_get_status", async, {}},
        {"start_analysis_session", async, {{"minutes", i64}}},
        {"finish_analysis_session", async, {{"sessionId", id}}},
        {"refund_analysis_session", async, {{"sessionId", id}}},
        {"save_project", sync,
         {{"projectId", id}, {"projectJson", string}, {"metaJson", string}, {"imageEntries", image_entries}}},
        {"load_project", sync, {{"projectId", id}}},
        {"delete_project", sync, {{"projectId", id}}},
        {"export_project", sync, {{"projectId", id}, {"destPath", path}}},
        {"import_project", sync, {{"sourcePath", path}}},
        {"load_project_index", sync, {}},
        {"save_project_index", sync, {{"indexJson", string}}},
        {"save_autosave", sync, {{"autosaveJson", string}}},
        {"load_autosave", sync, {}},
        {"load_autosave_summary", async, {}},
        {"delete_autosave", sync, {}},
        {"get_projects_dir", sync, {}},
        {"read_file_binary", sync, {{"filePath", path}}},
        {"write_binary_file", sync, {{"filePath", path}, {"data", bytes}}},
        {"hold_export_picture", async, {{"data", bytes}}},
        {"release_export_pictures", async, {{"tokens", ids}}},
        {"write_export_document", async,
         {{"filePath", path}, {"format", string}, {"data", bytes}, {"pictures", pictures}}},
    };
    return rows;
}

// Tests change the context's app only before sending or after the reply is in, since workers read
// the context and CommandContext holds no lock. Members are destroyed in reverse order, so the
// pools go before the fixture lets go of the context.
class DispatcherTest : public media::testing::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        context_->app.data_dir = temp() / "data";
        context_->session_tokens = std::shared_ptr<account::TokenStore>(account::make_memory_token_store());
        // Needs app.data_dir, set above. If it fails, the fatal assertion leaves SetUp and
        // GoogleTest skips the test body, so no test runs with an empty auth.
        auto auth = setup_app(context_->app, account::make_memory_token_store());
        ASSERT_TRUE(auth) << auth.message();
        context_->auth = *auth;
    }

    // Sends one request; the future holds its reply.
    std::future<shell::IpcReply> send(const std::string& name, json args) {
        // The promise has to outlive this function, as the reply arrives later from a worker.
        // Sharing it also keeps the callback copyable, which a promise captured by value would not
        // allow.
        auto answered = std::make_shared<std::promise<shell::IpcReply>>();
        std::future<shell::IpcReply> reply = answered->get_future();
        shell::CommandRequest request{name, shell::IpcPayload{std::move(args)},
                                      [answered](shell::IpcReply r) { answered->set_value(std::move(r)); }};
        EXPECT_TRUE(invoke_handler(context_, runners_, request)) << name;
        return reply;
    }

    // Sends one request and waits for its reply.
    shell::IpcReply call(const std::string& name, json args) { return send(name, std::move(args)).get(); }

    std::shared_ptr<CommandContext> context_ = std::make_shared<CommandContext>();
    // Four workers: the queued-cancel test blocks exactly this many to keep a command waiting, so
    // its loop has to change with this number.
    WorkerPool tasks_{4};
    // A single worker is what keeps the project commands in the order they were sent.
    WorkerPool in_order_{1};
    CommandRunners runners_{tasks_, in_order_};
};

// An error reply carries its message as a JSON string, so it is parsed to drop the quotes and
// escapes. Any other reply gives a fixed text, which makes a failed comparison readable; a check
// that the error differs from some message also passes on a success.
std::string error_of(const shell::IpcReply& reply) {
    if (reply.kind != shell::IpcReply::Kind::error) return "(no error)";
    return json::parse(reply.json_text).get<std::string>();
}

// Sends two kinds of request per argument, one without it and one with it malformed. For sessionId
// of extract_audio the first holds only videoPath and must report sessionId missing; the second
// holds sessionId 5 with all other keys valid and must blame sessionId.
TEST_F(DispatcherTest, EveryCommandTakesItsArgumentsByNameTypeAndOrder) {
    const std::vector<CommandSpec>& table = command_table();
    // Fatal, because the loop below indexes expected_table() by the size of the other table.
    ASSERT_EQ(table.size(), expected_table().size());
    for (size_t c = 0; c < table.size(); ++c) {
        const CommandRow& row = expected_table()[c];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(std::string(table[c].name), row.name);
        EXPECT_EQ(table[c].command_class, row.command_class);
        json earlier = json::object();
        for (const Arg& arg : row.args) {
            SCOPED_TRACE(arg.key);
            const std::string prefix =
                std::string("invalid args `") + arg.key + "` for command `" + row.name + "`: ";
            // Only the arguments before this one are there: it must be the
            // next one taken.
            EXPECT_EQ(error_of(call(row.name, earlier)), prefix + "command " + row.name + " missing required key " + arg.key);
            // Every other key gets a valid value, so the malformed one is the only fault. The
            // contains check keeps the bad value and the earlier ones from being overwritten.
            json wrong = earlier;
            wrong[arg.key] = bad_value(arg.kind);
            for (const Arg& later : row.args) {
                if (!wrong.contains(later.key)) wrong[later.key] = good_value(later.kind);
            }
            // Only the start is compared, as the rest of the message depends on the type. The
            // second call, in the failure text, is made only when the check fails.
            EXPECT_EQ(error_of(call(row.name, wrong)).rfind(prefix, 0), 0u) << error_of(call(row.name, wrong));
            earlier[arg.key] = good_value(arg.kind);
        }
    }
    shell::CommandRequest unknown{"no_such_command", {}, [](shell::IpcReply) {}};
    EXPECT_FALSE(invoke_handler(context_, runners_, unknown));
}

// Arguments of one type are told apart by what the body does with them: a
// stand-in FFmpeg writes down the arguments it was started with.
TEST_F(DispatcherTest, ArgumentsOfOneTypeReachTheBodyInTheirPlaces) {
    const fs::path log = temp() / "args.txt";
    // The script writes one argument per line and overwrites the log at each start, so the log
    // shows the last start only. It then exits with 1, so the reply is expected to fail and only
    // the log is judged.
    context_->app.resource_dir = fake_ffmpeg("printf '%s\\n' \"$@\" > '" + log.string() + "'; exit 1").resource_dir;
    const fs::path video = temp() / "v.mp4";
    std::ofstream(video) << "v";
    fs::create_directories(media_root() / "s1" / "screenshots");
    // A PNG's signature and header, which is all the crop looks at.
    std::ofstream(media_root() / "s1" / "screenshots" / "img_1.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0\0\0\0\0"
                       "\0\0\0\x01IDATx\0\0\0\0",
                       8 + 25 + 13);
    // Joins the lines with spaces so that an option and its value, logged on separate lines, can
    // be searched as one text such as "-ss 1.5 -to 2.5".
    const auto logged = [&] {
        std::ifstream in(log);
        std::string all, line;
        while (std::getline(in, line)) all += line + " ";
        return all;
    };
    struct Case {
        const char* name;
        json args;
        std::string expected_in_log;
    };
    // The numbers within a case all differ, so a swap would show. The crop's x 10, y 20, width 30
    // and height 40 must come out as width, height, x, y. For the light video, start 3 and end 4
    // with an input seek to 2 leave 3 - 2 = 1 and 4 - 2 = 2 for the output.
    const Case cases[] = {
        {"crop_image", {{"sessionId", "s1"}, {"imageId", "img_1"}, {"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}},
         "crop=30:40:10:20"},
        {"extract_audio",
         {{"videoPath", video.string()}, {"sessionId", "s1"}, {"trimStartSec", 1.5}, {"trimEndSec", 2.5}},
         "-ss 1.5 -to 2.5"},
        {"create_light_video",
         {{"videoPath", video.string()}, {"sessionId", "s1"}, {"trimStartSec", 3}, {"trimEndSec", 4}},
         // The light video seeks on the input to the 10 fps grid a second or more
         // before the start and cuts the rest on the output.
         "-ss 1.000000 -to 2.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a command that starts no FFmpeg could pass on the log of the case before
        // it.
        fs::remove(log);
        shell::IpcReply reply = call(c.name, c.args);
        EXPECT_NE(logged().find(c.expected_in_log), std::string::npos) << logged() << error_of(reply);
    }

    // Two texts of one save come back in their own places.
    ASSERT_EQ(call("save_project", {{"projectId", "p1"}, {"projectJson", "P"}, {"metaJson", "M"},
                                    {"imageEntries", json::array()}})
                  .kind,
              shell::IpcReply::Kind::json);
    shell::IpcReply loaded = call("load_project", {{"projectId", "p1"}});
    ASSERT_EQ(loaded.kind, shell::IpcReply::Kind::json) << loaded.json_text;
    // "P" and "M" are not valid JSON themselves, so the check also needs both texts to be carried
    // through as plain strings.
    const json texts = json::parse(loaded.json_text);
    EXPECT_EQ(texts["project_json"], "P");
    EXPECT_EQ(texts["meta_json"], "M");
}

TEST_F(DispatcherTest, ProjectCommandsAnswerInThePagesOrder) {
    // Sent without waiting, as the page does; a pool of several threads
    // would let a later write overtake an earlier one.
    std::mutex mutex;
    // Filled by the reply callbacks on a worker, hence the mutex. The callbacks refer to these
    // locals, so the test has to wait for the last answer before it may return.
    std::vector<std::string> answered;
    std::promise<void> all_answered;
    const int writes = 40;
    const auto index = [](int i) { return R"({"projects":[],"n":)" + std::to_string(i) + "}"; };
    // Runs one step past the writes: steps 0 to 39 save an index and step 40 loads it. The
    // callback copies i and last, because both are gone by the time it runs.
    for (int i = 0; i <= writes; ++i) {
        const bool last = i == writes;
        shell::CommandRequest request{
            last ? "load_project_index" : "save_project_index",
            shell::IpcPayload{last ? json::object() : json{{"indexJson", index(i)}}},
            [&, i, last](shell::IpcReply reply) {
                std::lock_guard lock(mutex);
                answered.push_back(last ? reply.json_text : std::to_string(i));
                if (last) all_answered.set_value();
            }};
        ASSERT_TRUE(invoke_handler(context_, runners_, request));
    }
    all_answered.get_future().wait();
    std::vector<std::string> expected;
    for (int i = 0; i < writes; ++i) expected.push_back(std::to_string(i));
    // The load answers with the stored text as a JSON string, so the expected text is dumped once
    // more to get the same quotes and escapes. It must be the one with n 39, the last write.
    expected.push_back(json(index(writes - 1)).dump());
    EXPECT_EQ(answered, expected);
}

// Every path and id of every command: a control character anywhere in it,
// NUL above all, and an empty id are refused before the body runs. A NUL
// would end the path early for the file system: "keep.txt\0.pdf" passes
// as a .pdf and then writes keep.txt.
TEST_F(DispatcherTest, PathsAndIdsWithControlCharactersOrEmptyIdsAreRefused) {
    // An existing file on purpose: a path cut short at the NUL would name it, and the check at the
    // end would find its content changed.
    const fs::path keep = temp() / "keep.txt";
    std::ofstream(keep) << "kept";
    const std::string keep_text = keep.string();
    // The explicit length keeps the NUL, at which a plain C string would end. The last two entries
    // are control characters that take two bytes in UTF-8, so a check of single bytes below 0x20
    // would miss them.
    const std::vector<std::string> inside = {std::string("\0", 1) + ".pdf", "\t", "\n", "\r", "\x1b", "\x7f",
                                             "\xc2\x85", "\xc2\x9f"};
    // Counts the checks made, so the test cannot pass by matching no argument at all, for example
    // after the kinds in the table change.
    int refusals = 0;
    for (const CommandRow& row : expected_table()) {
        for (const Arg& arg : row.args) {
            if (arg.kind != Kind::path && arg.kind != Kind::id && arg.kind != Kind::ids) continue;
            std::vector<std::string> texts;
            for (const std::string& bad : inside) texts.push_back(keep_text + bad);
            // One id may not be empty; an id in a list may (a step without
            // its own image id still gets its screenshot).
            if (arg.kind == Kind::id) texts.push_back("");
            for (const std::string& text : texts) {
                SCOPED_TRACE(std::string(row.name) + " " + arg.key + " " + json(text).dump());
                json args = json::object();
                for (const Arg& other : row.args) args[other.key] = good_value(other.kind);
                // In a list the bad text comes second, so a check of the first element alone would
                // not be enough.
                args[arg.key] = arg.kind == Kind::ids ? json::array({"a", text}) : json(text);
                const std::string error = error_of(call(row.name, args));
                const std::string expected = std::string("invalid args `") + arg.key + "` for command `" + row.name +
                                             "`: invalid value: string " + json(text).dump() + ", expected ";
                // The message must quote the refused text in its escaped JSON form. What follows
                // "expected" is left open.
                EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
                ++refusals;
            }
        }
    }
    EXPECT_GT(refusals, 0);
    std::ifstream in(keep);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    // The same texts are taken where they are no path or id.
    EXPECT_EQ(call("save_autosave", {{"autosaveJson", std::string("a\0\tb", 4)}}).kind, shell::IpcReply::Kind::json);
}

// Each list argument past its bound is refused, with the count and the
// bound, before the body runs an FFmpeg, a read or a pack per element.
TEST_F(DispatcherTest, ListsPastTheirBoundAreRefused) {
    context_->app.resource_dir = fake_ffmpeg("exit 1").resource_dir;
    const fs::path video = temp() / "v.mp4";
    std::ofstream(video) << "v";
    const std::string v = video.string();
    const auto list = [](std::size_t count, const json& element) { return json(std::vector<json>(count, element)); };
    // args holds the command's other required arguments but not the list under test, which is
    // added in the loop.
    struct Row {
        const char* name;
        const char* key;
        std::size_t bound;
        json element;
        json args;
    };
    const json entry = json::array({"a", "/a.png", false});
    // The pictures row repeats an empty object, which lacks the fields of a picture. Its expected
    // error still speaks of the length, so the count has to be checked before the elements.
    const std::vector<Row> rows = {
        {"select_stable_frames", "timestamps", 500, 1.5,
         {{"videoPath", v}, {"rangeSec", 0.5}, {"numCandidates", 5}}},
        {"extract_screenshots", "timestamps", 15500, 1.5, {{"videoPath", v}, {"sessionId", "s"}, {"imageIds", {"a"}}}},
        {"extract_screenshots", "imageIds", 15500, "a", {{"videoPath", v}, {"sessionId", "s"}, {"timestamps", {1}}}},
        {"read_screenshot_headers", "imageIds", 15500, "a", {{"sessionId", "s"}}},
        {"save_project", "imageEntries", 65535, entry, {{"projectId", "p"}, {"projectJson", "{}"}, {"metaJson", "{}"}}},
        {"release_export_pictures", "tokens", 65535, "t", json::object()},
        {"write_export_document", "pictures", 65535, json::object(),
         {{"filePath", (temp() / "out.pdf").string()}, {"format", "pdf"}, {"data", {1}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.key);
        json args = row.args;
        // One past the bound is the shortest list to be refused: 501 timestamps must answer
        // "invalid length 501, expected at most 500 elements".
        args[row.key] = list(row.bound + 1, row.element);
        EXPECT_EQ(error_of(call(row.name, args)), std::string("invalid args `") + row.key + "` for command `" +
                                                      row.name + "`: invalid length " + std::to_string(row.bound + 1) +
                                                      ", expected at most " + std::to_string(row.bound) + " elements");
    }
    // At the bound the search runs: one time per step of the largest manual,
    // each kept (no candidates to compare).
    json times = json::array();
    for (int i = 0; i < 500; ++i) times.push_back(i);
    const shell::IpcReply kept =
        call("select_stable_frames", {{"videoPath", v}, {"timestamps", times}, {"rangeSec", 0.5}, {"numCandidates", 0}});
    ASSERT_EQ(kept.kind, shell::IpcReply::Kind::json) << error_of(kept);
    // The JSON library compares integers and floating-point numbers by value, so a time sent as 3
    // and returned as 3.0 still matches.
    EXPECT_EQ(json::parse(kept.json_text), times);
}

// Reads of FIFOs named like screenshots neither block their workers nor
// the pool: sign-in status, listings and the reads themselves all answer.
TEST_F(DispatcherTest, FifosNamedLikeScreenshotsHoldNoWorker) {
    const fs::path shots = media_root() / "s" / "screenshots";
    fs::create_directories(shots);
    std::vector<std::future<shell::IpcReply>> reads;
    // Sixteen reads for four workers. Opening a FIFO for reading normally blocks until a writer
    // comes, and none does here, so four such opens would already use up the pool. The remainder
    // of i by 3 spreads the reads over the three commands.
    for (int i = 0; i < 16; ++i) {
        const std::string id = "fifo" + std::to_string(i);
        ASSERT_EQ(::mkfifo((shots / (id + ".png")).c_str(), 0600), 0);
        const char* command = i % 3 == 0 ? "read_screenshot_bytes" : i % 3 == 1 ? "read_screenshot_base64" : "read_screenshot_headers";
        reads.push_back(send(command, i % 3 == 2 ? json{{"sessionId", "s"}, {"imageIds", {id}}}
                                                 : json{{"sessionId", "s"}, {"imageId", id}}));
    }
    // Queued on the same pool behind all the reads, so an answer within the time limit shows that
    // the workers got free again.
    auto status = send("auth_get_status", json::object());
    ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(status.get().kind, shell::IpcReply::Kind::json);
    auto listing = send("list_screenshots", {{"sessionId", "s"}});
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (auto& read : reads) {
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const shell::IpcReply reply = read.get();
        // The refusal may come as the command's error or inside a successful result, so the
        // message is looked for in both.
        const std::string text = reply.kind == shell::IpcReply::Kind::error ? error_of(reply) : reply.json_text;
        EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
    }
}

// Huge, negative and fractional numbers in the numeric arguments: each call
// answers, as a refusal or a bounded result, and none holds its worker.
TEST_F(DispatcherTest, OddNumbersGetABoundedAnswer) {
    context_->app.resource_dir = fake_ffmpeg("exit 1").resource_dir;
    const fs::path video = temp() / "v.mp4";
    std::ofstream(video) << "v";
    const std::string path = video.string();
    const std::pair<const char*, json> cases[] = {
        {"extract_audio", {{"videoPath", path}, {"sessionId", "s"}, {"trimStartSec", 1e308}, {"trimEndSec", -1e308}}},
        {"create_light_video", {{"videoPath", path}, {"sessionId", "s"}, {"trimStartSec", -5}, {"trimEndSec", 1e308}}},
        {"select_stable_frames", {{"videoPath", path}, {"timestamps", {1e308, -1e308}}, {"rangeSec", 1e308}, {"numCandidates", 4294967295u}}},
        {"select_stable_frames", {{"videoPath", path}, {"timestamps", {1}}, {"rangeSec", -1}, {"numCandidates", 5.5}}},
        {"extract_screenshots", {{"videoPath", path}, {"sessionId", "s"}, {"timestamps", {1e308}}, {"imageIds", {"a"}}}},
        {"crop_image", {{"sessionId", "s"}, {"imageId", "a"}, {"x", 4294967295u}, {"y", 0}, {"width", 4294967296u}, {"height", 1}}},
        {"start_analysis_session", {{"minutes", -9223372036854775807LL}}},
        {"read_file_binary", {{"filePath", path}, {"maxBytes", -1}}},
        {"read_file_binary", {{"filePath", path}, {"maxBytes", 1.5}}},
    };
    for (const auto& [name, args] : cases) {
        auto reply = send(name, args);
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name << " " << args.dump();
        EXPECT_EQ(reply.get().kind, shell::IpcReply::Kind::error) << name << " " << args.dump();
    }
}

// Past the bound a hold is refused through the bridge with its own message.
TEST_F(DispatcherTest, HoldsPastTheBoundAreRefused) {
    // With room for 4 bytes, the first hold of 3 fits and 2 more would make 5, so the second is
    // refused. Releasing the first makes room for 2 again. The variable belongs to the whole
    // process, so it is removed at the end of the test.
    ASSERT_EQ(::setenv("QV_HELD_PICTURE_BYTES", "4", 1), 0);
    const shell::IpcReply held = call("hold_export_picture", {{"data", {1, 2, 3}}});
    ASSERT_EQ(held.kind, shell::IpcReply::Kind::json) << held.json_text;
    const shell::IpcReply refused = call("hold_export_picture", {{"data", {1, 2}}});
    EXPECT_EQ(error_of(refused).rfind("描画済みの画像を保持できません", 0), 0u) << refused.json_text;
    EXPECT_EQ(call("release_export_pictures", {{"tokens", {json::parse(held.json_text)}}}).json_text, "null");
    EXPECT_EQ(call("hold_export_picture", {{"data", {1, 2}}}).kind, shell::IpcReply::Kind::json);
    ::unsetenv("QV_HELD_PICTURE_BYTES");
}

using media::testing::lines_of;

TEST_F(DispatcherTest, AnAnalysisCancelAnswersTheAnalysisCommandsStillQueuedWithoutRunningThem) {
    const fs::path log = temp() / "ran.txt";
    // Replaces the whole handle and not just the resource folder, so the data folder has to be set
    // again afterwards. The script appends one line per start, which makes the number of lines a
    // count of runs.
    context_->app = fake_ffmpeg("echo ran >> '" + log.string() + "'; exit 1");
    context_->app.data_dir = temp() / "data";
    const fs::path video = temp() / "in.mp4";
    const fs::path image = temp() / "in.png";
    std::ofstream(video) << "not read by the fake";
    // A PNG's header of 16x16 pixels: all the import reads before FFmpeg runs.
    std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);
    const std::string v = video.string();
    // stopped is false for a command that an analysis cancel must leave alone; it has to run once
    // a worker is free.
    struct Row {
        const char* name;
        json args;
        bool stopped;
    };
    const std::vector<Row> rows = {
        {"extract_audio", {{"videoPath", v}, {"sessionId", "s"}, {"trimStartSec", 0}, {"trimEndSec", 1}}, true},
        {"create_light_video", {{"videoPath", v}, {"sessionId", "s"}, {"trimStartSec", 0}, {"trimEndSec", 1}}, true},
        {"extract_screenshots",
         {{"videoPath", v}, {"sessionId", "s"}, {"timestamps", {0.5}}, {"imageIds", {"img_1"}}}, true},
        {"select_stable_frames", {{"videoPath", v}, {"timestamps", {0.5}}, {"rangeSec", 0.5}, {"numCandidates", 2}}, true},
        {"copy_image_to_session", {{"sourcePath", image.string()}, {"sessionId", "s"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every worker busy, so the command waits in the queue through the cancel.
        std::promise<void> gate;
        // Shared, because four tasks wait on the same gate and a plain future can be waited on
        // through one owner only.
        std::shared_future<void> open = gate.get_future().share();
        for (int i = 0; i < 4; ++i) tasks_.spawn([open] { open.wait(); });
        // The log is kept across the rows, so each row compares with the count before its own
        // command.
        const std::size_t runs_before = lines_of(log).size();
        // The order counts: the command is sent first and takes its stamp, then the cancel comes,
        // and only then does the gate open. Opening it earlier could let the command start before
        // the cancel.
        std::future<shell::IpcReply> reply = send(row.name, row.args);
        media::cancel_analysis_runs();
        gate.set_value();

        ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const std::string error = error_of(reply.get());
        if (row.stopped) {
            EXPECT_EQ(error, media::kAnalysisCancelledMessage);
            EXPECT_EQ(lines_of(log).size(), runs_before) << "a side program ran";
        } else {
            EXPECT_NE(error, media::kAnalysisCancelledMessage);
            EXPECT_GT(lines_of(log).size(), runs_before);
        }
    }
}

TEST_F(DispatcherTest, AnAnalysisCancelStopsTheRunningAnalysisCommandAndItsSidePrograms) {
    const fs::path log = temp() / "started.txt";
    // The shell logs its own process id and exec then turns that same process into the sleep, so
    // each logged id is that of the side program itself. The sleep of 60 seconds outlasts the
    // 30-second wait below, so the reply cannot come in time just because the program ended by
    // itself.
    context_->app = fake_ffmpeg("echo $$ >> '" + log.string() + "'; exec sleep 60");
    const fs::path video = temp() / "in.mp4";
    std::ofstream(video) << "not read by the fake";
    json times = json::array(), ids = json::array();
    for (int i = 0; i < 100; ++i) {
        times.push_back(i * 10.0);
        ids.push_back("img_" + std::to_string(i));
    }
    std::future<shell::IpcReply> reply =
        send("extract_screenshots", {{"videoPath", video.string()}, {"sessionId", "s"}, {"timestamps", times}, {"imageIds", ids}});
    // Cancelling before a program has started would only test the queued case again.
    ASSERT_TRUE(media::testing::wait_until([&] { return !lines_of(log).empty(); })) << "no side program started";
    media::cancel_analysis_runs();

    ASSERT_EQ(reply.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the command outlived the cancel";
    EXPECT_EQ(error_of(reply.get()), media::kAnalysisCancelledMessage);
    const std::vector<std::string> started = lines_of(log);
    // Fewer starts than the 100 requested images show that the command did not work through the
    // rest of its list after the cancel.
    EXPECT_LT(started.size(), ids.size());
    for (const std::string& pid : started) {
        // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
        // has not been waited for still counts as existing, so the programs must also have been
        // reaped by the time the reply arrives.
        EXPECT_NE(::kill(static_cast<pid_t>(std::stol(pid)), 0), 0) << "side program " << pid << " still runs";
    }
    // The next analysis, asked for after the cancel, runs as usual.
    std::ofstream(log, std::ios::trunc).close();
    // Set only after the cancelled command has answered. The emptied log must then hold exactly
    // one line: the new command starts its program once and fails with that program's error, not
    // with the earlier cancel.
    context_->app = fake_ffmpeg("echo $$ >> '" + log.string() + "'; exit 3");
    const std::string error =
        error_of(call("extract_audio", {{"videoPath", video.string()}, {"sessionId", "s"}, {"trimStartSec", 0}, {"trimEndSec", 1}}));
    EXPECT_EQ(lines_of(log).size(), 1u);
    EXPECT_NE(error, media::kAnalysisCancelledMessage);
}

}  // namespace
}  // namespace qv::app
