/*
 * Feeds parsed JSON, with or without byte blobs beside it, to the argument reader and checks both
 * the values taken and the refusals. Where the wording matters the tests compare it in full or in
 * part, so a change to a message text shows up here. Each payload is a local that outlives its
 * reader, as the reader holds a reference to it.
 */
#include "app/command_args.h"

#include <gtest/gtest.h>

using qv::app::CommandArgs;
using qv::shell::IpcPayload;

namespace {

// Malformed JSON makes parse() throw, which fails the calling test. Blobs are not set here; tests
// that need them append them afterwards.
IpcPayload json_payload(const char* json) {
    IpcPayload payload;
    payload.args = nlohmann::json::parse(json);
    return payload;
}

}  // namespace

// Checks u32 on both sides of its upper limit and against each kind of mismatch, comparing the
// complete message.
TEST(CommandArgs, UnsignedIntegers) {
    struct Case {
        const char* json;
        bool ok;
        const char* detail;
    };
    // 4294967295 is the largest u32 and one more is refused as a value, whereas 5.5 is refused as
    // a type. The last row differs from the wanted key by one capital letter and so counts as
    // missing.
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

// Uses one payload for several getters, since taking one key leaves the others untouched. Keys
// nobody asks for, such as "extra", do no harm.
TEST(CommandArgs, NumbersSignedIntegersAndBytes) {
    IpcPayload payload = json_payload(
        R"({"rangeSec":1,"minutes":2.5,"big":-9223372036854775808,"data":[0,255],"bad":[256],"neg":[-1],
            "text":"x","list":[1,"a"],"extra":true})");
    CommandArgs args("cmd", payload);
    EXPECT_EQ(*args.number("rangeSec"), 1.0);
    // 2.5 is a number but no integer, so it is refused and not rounded.
    EXPECT_FALSE(args.i64("minutes"));
    // The lowest int64 is the edge at which a wrong comparison of signed and unsigned limits would
    // show.
    EXPECT_EQ(*args.i64("big"), INT64_MIN);
    EXPECT_EQ(*args.bytes("data", 2), (qv::Bytes{0, 255}));
    // 256 and -1 each lie one step outside a byte, on either side of the accepted 0 and 255 above.
    EXPECT_FALSE(args.bytes("bad", 2));
    EXPECT_FALSE(args.bytes("neg", 2));
    EXPECT_FALSE(args.bytes("text", 2));
    EXPECT_FALSE(args.numbers("list", 2));
    EXPECT_FALSE(args.number("text"));
}

// A blob reference must give the referenced bytes, and a payload sent as raw bytes must be refused
// when a named argument is asked for.
TEST(CommandArgs, BytesFromABlobAndRawPayloads) {
    // The number under "$bytes" is the index in the payload's blobs, here the one appended on the
    // next line.
    IpcPayload payload = json_payload(R"({"data":{"$bytes":0}})");
    payload.blobs.push_back({1, 2, 3});
    EXPECT_EQ(*CommandArgs("write_binary_file", payload).bytes("data", 3), (qv::Bytes{1, 2, 3}));

    IpcPayload raw;
    raw.raw = true;
    raw.raw_bytes = {1};
    // The raw form is detected before any key lookup, so the message speaks of the payload and not
    // of a missing key.
    EXPECT_EQ(CommandArgs("probe_video", raw).string("path").message(),
              "invalid args `path` for command `probe_video`: command probe_video expected a value for key path "
              "but the IPC call used a bytes payload");
}

// An image entry may come as an object or as an array of three; both must carry every field with
// its right type.
TEST(CommandArgs, ImageEntriesInBothForms) {
    struct Case {
        const char* json;
        bool ok;
    };
    // The first row has an extra field "x", which is ignored. The others leave out the flag, in
    // either form, give a bare string, or give a number as the id.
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
        auto entries = CommandArgs("save_project", payload).image_entries("e", 1);
        EXPECT_EQ(entries.ok(), c.ok) << c.json;
    }
    // The outer list holds one element and fits its bound of 1; the refusal comes from the inner
    // array, which has two fields instead of three.
    IpcPayload two = json_payload(R"({"e":[["a","b"]]})");
    EXPECT_NE(CommandArgs("save_project", two).image_entries("e", 1).message().find("struct ImageEntry with 3 elements"),
              std::string::npos);
}

// Lists and buffers up to their bound are taken; one element more is
// refused with the count and the bound, a buffer from a blob as well.
TEST(CommandArgs, ListsAndBuffersPastTheirBound) {
    // Every list has three elements, so the same payload serves the bound of 3, which fits
    // exactly, and the bound of 2, which is one short.
    IpcPayload payload = json_payload(
        R"({"times":[1,2,3],"ids":["a","b","c"],"data":[1,2,3],"blob":{"$bytes":0},
            "e":[["a","/a.png",false],["b","/b.png",true],["c","/c.png",false]],"pictures":[{},{},{}]})");
    payload.blobs.push_back({1, 2, 3});
    CommandArgs args("cmd", payload);
    EXPECT_TRUE(args.numbers("times", 3));
    EXPECT_TRUE(args.strings("ids", 3));
    // The same three bytes are asked for as a JSON array and as a blob, since the two forms are
    // measured in separate branches.
    EXPECT_TRUE(args.bytes("data", 3));
    EXPECT_TRUE(args.bytes("blob", 3));
    EXPECT_TRUE(args.image_entries("e", 3));
    const std::string prefix = "invalid args `times` for command `cmd`: ";
    EXPECT_EQ(args.numbers("times", 2).message(), prefix + "invalid length 3, expected at most 2 elements");
    EXPECT_NE(args.strings("ids", 2).message().find("invalid length 3, expected at most 2 elements"), std::string::npos);
    // Buffers report bytes where lists report elements.
    EXPECT_NE(args.bytes("data", 2).message().find("invalid length 3, expected at most 2 bytes"), std::string::npos);
    EXPECT_NE(args.bytes("blob", 2).message().find("invalid length 3, expected at most 2 bytes"), std::string::npos);
    EXPECT_NE(args.image_entries("e", 2).message().find("invalid length 3"), std::string::npos);
    // The count is refused before any element is looked at.
    EXPECT_NE(args.stand_in_pictures("pictures", 2).message().find("invalid length 3"), std::string::npos);
}

// The fields of list elements that name a file: a picture's session, image
// and token, a saved image's source path. An image id of a save is the
// save's to judge (it leaves such an image out).
TEST(CommandArgs, NamesInsideListElements) {
    // The element is kept as JSON text and wrapped in a list by each loop, so one row type serves
    // both pictures and image entries.
    struct Case {
        std::string element;
        std::string refusal;  // empty: taken
    };
    // The first two rows show the two ways to name a source. The rest put a control character into
    // each of the three fields in turn, and the field's own name must appear in the refusal.
    const Case pictures[] = {
        {R"({"standIn":{"$bytes":0},"sessionId":"s","imageId":"i"})", ""},
        {R"({"standIn":{"$bytes":0},"token":"t"})", ""},
        {R"({"standIn":{"$bytes":0},"sessionId":"s\u0000/x","imageId":"i"})", "`sessionId`: invalid value: string \"s\\u0000/x\", expected an id without control characters"},
        {R"({"standIn":{"$bytes":0},"sessionId":"s","imageId":"i\n"})", "`imageId`: invalid value"},
        {R"({"standIn":{"$bytes":0},"token":"t\u007f"})", "`token`: invalid value"},
    };
    for (const Case& c : pictures) {
        SCOPED_TRACE(c.element);
        IpcPayload payload = json_payload(("{\"p\":[" + c.element + "]}").c_str());
        // One byte is enough, but an empty blob would be refused before the names are looked at.
        payload.blobs.push_back({1});
        auto taken = CommandArgs("write_export_document", payload).stand_in_pictures("p", 1);
        if (c.refusal.empty()) {
            EXPECT_TRUE(taken) << taken.message();
        } else {
            EXPECT_NE(taken.message().find("invalid args `p` for command `write_export_document`: " + c.refusal),
                      std::string::npos)
                << taken.message();
        }
    }
    const Case entries[] = {
        {R"({"image_id":"a","source_path":"/s/a.png","is_candidate":false})", ""},
        {R"({"image_id":"a\u0000","source_path":"/s/a.png","is_candidate":false})", ""},
        {R"({"image_id":"","source_path":"/s/.png","is_candidate":false})", ""},
        {R"({"image_id":"a","source_path":"/s/a.png\u0000/../../x","is_candidate":false})", "`source_path`: invalid value: string"},
        {R"(["a","/s/\u0085a.png",true])", "`source_path`: invalid value: string"},
    };
    for (const Case& c : entries) {
        SCOPED_TRACE(c.element);
        IpcPayload payload = json_payload(("{\"e\":[" + c.element + "]}").c_str());
        auto taken = CommandArgs("save_project", payload).image_entries("e", 1);
        if (c.refusal.empty()) {
            EXPECT_TRUE(taken) << taken.message();
        } else {
            EXPECT_NE(taken.message().find(c.refusal), std::string::npos) << taken.message();
        }
    }
}
