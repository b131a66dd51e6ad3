/*
 * Checks the request decoder against bodies built by a small encoder for the 'J' layout and
 * against raw bytes written by hand. The cases cover JSON with a blob, the raw and empty bodies,
 * and each way a body can be refused.
 */
#include "shell/ipc_frame.h"

#include <gtest/gtest.h>

using qv::shell::decode_ipc_body;

namespace {

// Builds a well-formed 'J' body. Malformed cases are made by giving it bad JSON or by appending
// bytes to its result.
std::string frame(const std::string& json, const std::vector<std::string>& blobs) {
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
    };
    std::string out = "J" + u32(json.size()) + json;
    for (const auto& blob : blobs) out += u32(blob.size()) + blob;
    return out;
}

}  // namespace

TEST(IpcFrame, JsonWithBlobs) {
    std::string error;
    // The blob's length is passed explicitly because it starts with a zero byte, which would
    // otherwise end the string at once.
    auto payload = decode_ipc_body(frame(R"({"filePath":"/a","data":{"$bytes":0}})", {std::string("\0\xff", 2)}), error);
    ASSERT_TRUE(payload) << error;
    EXPECT_EQ(payload->args["filePath"], "/a");
    const qv::Bytes* blob = payload->blob_of(payload->args["data"]);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(*blob, (qv::Bytes{0, 255}));
    EXPECT_EQ(payload->blob_of(nlohmann::json{{"$bytes", 1}}), nullptr);
}

TEST(IpcFrame, RawEmptyAndMalformedBodies) {
    std::string error;
    auto raw = decode_ipc_body(std::string("R\x01\x02", 3), error);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->raw);
    EXPECT_EQ(raw->raw_bytes, (qv::Bytes{1, 2}));

    auto empty = decode_ipc_body("", error);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->args.is_object());

    // In order: an unknown kind, a JSON length of 5 with only 2 bytes behind it, text that is not
    // JSON, and a blob that claims 9 bytes but has 3.
    for (const std::string& bad : {std::string("X"), std::string("J\x05\0\0\0{}", 7), frame("{nope", {}),
                                   frame("{}", {}) + std::string("\x09\0\0\0abc", 7)}) {
        EXPECT_FALSE(decode_ipc_body(bad, error)) << bad;
    }
    // Arguments are bounded in depth like every JSON the host reads.
    EXPECT_FALSE(decode_ipc_body(frame(R"({"a":)" + std::string(600, '[') + std::string(600, ']') + "}", {}), error));
    // The object is level 1, so the 512th bracket opens level 513. Five characters precede the
    // brackets, which puts that one at offset 5 + 511 = 516.
    EXPECT_EQ(error, "request arguments: the JSON text nests deeper than 512 levels (at byte 516)");
}
