#include "app/command_args.h"

#include <gtest/gtest.h>

using qv::app::CommandArgs;
using qv::shell::IpcPayload;

namespace {

IpcPayload json_payload(const char* json) {
    IpcPayload payload;
    payload.args = nlohmann::json::parse(json);
    return payload;
}

}  // namespace

TEST(CommandArgs, UnsignedIntegers) {
    struct Case {
        const char* json;
        bool ok;
        const char* detail;
    };
    const Case cases[] = {
        {R"({"numCandidates":5})", true, ""},
        {R"({"numCandidates":4294967295})", true, ""},
        {R"({"numCandidates":5.5})", false, "invalid type: floating point `5.5`, expected u32"},
        {R"({"numCandidates":-1})", false, "invalid value: integer `-1`, expected u32"},
        {R"({"numCandidates":4294967296})", false, "invalid value: integer `4294967296`, expected u32"},
        {R"({"numCandidates":null})", false, "invalid type: null, expected u32"},
        {R"({"numCandidates":"5"})", false, "invalid type: string \"5\", expected u32"},
        {R"({"numcandidates":5})", false, "command select_stable_frames missing required key numCandidates"},
    };
    for (const Case& c : cases) {
        IpcPayload payload = json_payload(c.json);
        auto value = CommandArgs("select_stable_frames", payload).u32("numCandidates");
        EXPECT_EQ(value.ok(), c.ok) << c.json;
        if (!c.ok) {
            EXPECT_EQ(value.message(), std::string("invalid args `numCandidates` for command `select_stable_frames`: ") +
                                           c.detail);
        }
    }
}

TEST(CommandArgs, NumbersSignedIntegersAndBytes) {
    IpcPayload payload = json_payload(
        R"({"rangeSec":1,"minutes":2.5,"big":-9223372036854775808,"data":[0,255],"bad":[256],"neg":[-1],
            "text":"x","list":[1,"a"],"extra":true})");
    CommandArgs args("cmd", payload);
    EXPECT_EQ(*args.number("rangeSec"), 1.0);
    EXPECT_FALSE(args.i64("minutes"));
    EXPECT_EQ(*args.i64("big"), INT64_MIN);
    EXPECT_EQ(*args.bytes("data"), (qv::Bytes{0, 255}));
    EXPECT_FALSE(args.bytes("bad"));
    EXPECT_FALSE(args.bytes("neg"));
    EXPECT_FALSE(args.bytes("text"));
    EXPECT_FALSE(args.numbers("list"));
    EXPECT_FALSE(args.number("text"));
}

TEST(CommandArgs, BytesFromABlobAndRawPayloads) {
    IpcPayload payload = json_payload(R"({"data":{"$bytes":0}})");
    payload.blobs.push_back({1, 2, 3});
    EXPECT_EQ(*CommandArgs("write_binary_file", payload).bytes("data"), (qv::Bytes{1, 2, 3}));

    IpcPayload raw;
    raw.raw = true;
    raw.raw_bytes = {1};
    EXPECT_EQ(CommandArgs("probe_video", raw).string("path").message(),
              "invalid args `path` for command `probe_video`: command probe_video expected a value for key path "
              "but the IPC call used a bytes payload");
}

TEST(CommandArgs, ImageEntriesInBothForms) {
    struct Case {
        const char* json;
        bool ok;
    };
    const Case cases[] = {
        {R"({"e":[{"image_id":"img_0001","source_path":"/a.png","is_candidate":false,"x":1}]})", true},
        {R"({"e":[["img_0001","/a.png",true]]})", true},
        {R"({"e":[["img_0001","/a.png"]]})", false},
        {R"({"e":[{"image_id":"img_0001","source_path":"/a.png"}]})", false},
        {R"({"e":["img_0001"]})", false},
        {R"({"e":[{"image_id":1,"source_path":"/a.png","is_candidate":false}]})", false},
    };
    for (const Case& c : cases) {
        IpcPayload payload = json_payload(c.json);
        auto entries = CommandArgs("save_project", payload).image_entries("e");
        EXPECT_EQ(entries.ok(), c.ok) << c.json;
    }
    IpcPayload two = json_payload(R"({"e":[["a","b"]]})");
    EXPECT_NE(CommandArgs("save_project", two).image_entries("e").message().find("struct ImageEntry with 3 elements"),
              std::string::npos);
}
